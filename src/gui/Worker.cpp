#include "gui/Worker.h"

#include <QMutexLocker>

#include <limits>
#include <utility>

namespace velq {

bool JobControl::StopRequested() const
{
    return ticket_ < worker_.stopBelow_.load();
}

bool JobControl::Report(int step, double cost)
{
    emit worker_.Progress(step, cost);
    return !StopRequested();
}

bool JobControl::ReportStage(const std::string& stage)
{
    emit worker_.Stage(QString::fromStdString(stage));
    return !StopRequested();
}

Worker::Worker(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<JobReply>();
}

Worker::~Worker()
{
    {
        QMutexLocker lock(&mutex_);
        abort_ = true;
        stopBelow_ = std::numeric_limits<quint64>::max();
        waiting_.reset();
        wake_.wakeOne();
    }
    wait();
}

void Worker::Run(Job job)
{
    QMutexLocker lock(&mutex_);
    waiting_ = std::move(job);
    // A job under way is for older inputs now: it ends at its next check.
    stopBelow_ = ++lastTicket_;
    if (!isRunning())
        start();
    else
        wake_.wakeOne();
}

void Worker::Cancel()
{
    QMutexLocker lock(&mutex_);
    // The newest job stops at its first check, whether it runs already or is still to start.
    stopBelow_ = lastTicket_ + 1;
}

bool Worker::Cancelling() const
{
    return stopBelow_.load() > lastTicket_.load();
}

void Worker::run()
{
    for (;;) {
        Job job;
        quint64 ticket = 0;
        {
            QMutexLocker lock(&mutex_);
            while (!waiting_ && !abort_)
                wake_.wait(&mutex_);
            if (abort_)
                return;
            job = std::move(*waiting_);
            waiting_.reset();
            ticket = lastTicket_;
        }
        JobReply reply;
        JobControl control(*this, ticket);
        try {
            reply.result = job(control);
        } catch (...) {
            // Whatever the job throws, of any type: a thread must not let an exception escape.
            reply.error = std::current_exception();
        }
        reply.stopped = control.StopRequested();
        {
            QMutexLocker lock(&mutex_);
            if (abort_)
                return;
        }
        emit Finished(reply);
    }
}

} // namespace velq
