/*
 * Runs simulations and fits on worker threads. LiveSimulation's thread sleeps until Request fills
 * its single waiting slot, then computes and emits the reply. FitRunner's thread lives for one
 * fit: Start launches it, and it ends after emitting Finished.
 */
#include "gui/CompareWorkers.h"

#include <QMutexLocker>

#include <utility>

namespace velq {

LiveSimulation::LiveSimulation(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<SimulationReply>();
}

LiveSimulation::~LiveSimulation()
{
    {
        // The inner scope releases the mutex before wait(); holding it would deadlock, because
        // run() needs it to see stopping_ and return.
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        waiting_.reset();
        wake_.wakeOne();
    }
    wait();
}

void LiveSimulation::Request(SimulationRequest request)
{
    QMutexLocker lock(&mutex_);
    waiting_ = std::move(request);
    if (!isRunning())
        start();
    else
        wake_.wakeOne();
}

void LiveSimulation::run()
{
    for (;;) {
        SimulationRequest request;
        {
            // Held only while the slot is emptied, so Request does not block for the length of a
            // simulation.
            QMutexLocker lock(&mutex_);
            while (!waiting_ && !stopping_)
                wake_.wait(&mutex_);
            if (stopping_)
                return;
            request = std::move(*waiting_);
            waiting_.reset();
        }
        SimulationReply reply{request.generation, request.measured, {}};
        reply.curve = SimulateCurve(request.parameters, request.boxes, *request.measured);
        emit Simulated(reply);
    }
}

FitRunner::FitRunner(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<FitReply>();
}

FitRunner::~FitRunner()
{
    cancel_ = true;
    wait();
}

void FitRunner::Start(FitRequest request)
{
    Q_ASSERT(!isRunning());
    request_ = std::move(request);
    // Clears a cancel left from the previous fit, which would stop this one at its first
    // iteration.
    cancel_ = false;
    // Called on this thread after every iteration: the window hears of it by a queued signal, and
    // Cancel ends the fit there, with the values of the last completed iteration.
    request_.control.progress = [this](int iteration, double cost) {
        emit Progress(iteration, cost);
        return !cancel_.load();
    };
    start();
}

void FitRunner::run()
{
    FitReply reply;
    // An exception must not leave a QThread's run(), so it travels in the reply.
    try {
        reply.result = std::make_shared<const FitResult>(FitSpectrum(request_));
    } catch (...) {
        reply.error = std::current_exception();
    }
    emit Finished(reply);
}

} // namespace velq
