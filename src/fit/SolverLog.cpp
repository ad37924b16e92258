#include "fit/SolverLog.h"

#include <glog/logging.h>

namespace velq {

void QuietenSolverLog()
{
    // Below the threshold nothing is formatted or written, and the logging library is never set up,
    // so no log file is made either.
    FLAGS_minloglevel = google::GLOG_FATAL;
}

} // namespace velq
