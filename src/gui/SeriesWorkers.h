#pragma once
// The fit of a variable-temperature series off the GUI thread, as FitRunner runs a single fit: one
// fit at a time on copies of what it reads, each iteration reported and Cancel heard at the next.
#include <QMetaType>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>

#include "fit/Series.h"

namespace velq {

// What a series fit ended with: its result, or the error that kept it from starting.
struct SeriesReply {
    std::shared_ptr<const SeriesResult> result;
    std::exception_ptr error;
};

class SeriesRunner : public QThread {
    Q_OBJECT

public:
    explicit SeriesRunner(QObject* parent = nullptr);
    // Cancels a fit under way and waits for it.
    ~SeriesRunner() override;

    // Starts the fit; not while one runs.
    void Start(SeriesRequest request);
    void Cancel() { cancel_ = true; }

signals:
    void Progress(int iteration, double cost);
    void Finished(const velq::SeriesReply& reply);

protected:
    void run() override;

private:
    SeriesRequest request_;
    std::atomic<bool> cancel_ = false;
};

} // namespace velq

Q_DECLARE_METATYPE(velq::SeriesReply)
