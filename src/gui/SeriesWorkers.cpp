#include "gui/SeriesWorkers.h"

#include <utility>

namespace velq {

SeriesRunner::SeriesRunner(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<SeriesReply>();
}

SeriesRunner::~SeriesRunner()
{
    cancel_ = true;
    wait();
}

void SeriesRunner::Start(SeriesRequest request)
{
    Q_ASSERT(!isRunning());
    request_ = std::move(request);
    cancel_ = false;
    // Called on this thread after every iteration (of each stage, when an Eyring fit first fits the
    // rates per spectrum): the view hears of it by a queued signal, and Cancel ends the fit there.
    request_.control.progress = [this](int iteration, double cost) {
        emit Progress(iteration, cost);
        return !cancel_.load();
    };
    start();
}

void SeriesRunner::run()
{
    SeriesReply reply;
    try {
        reply.result = std::make_shared<const SeriesResult>(FitSeries(request_));
    } catch (...) {
        reply.error = std::current_exception();
    }
    emit Finished(reply);
}

} // namespace velq
