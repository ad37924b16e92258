#pragma once
// The compare-and-fit window's long work, off the GUI thread so that typing and the plot never
// stall: the live simulation of the measured grid at the main window's parameters, and the fit.
// Each works on copies of what it reads (the model has no global state, so a worker needs only a
// simulation state of its own) and hands its results back by queued signals.
#include <QMetaType>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include "fit/Comparison.h"
#include "fit/Fit.h"

namespace velq {

// One live recompute: a request number and what the simulation reads.
struct SimulationRequest {
    quint64 generation = 0;
    SimulationParameters parameters;
    CheckBoxStates boxes;
    std::shared_ptr<const SortedSpectrum> measured;
};

struct SimulationReply {
    quint64 generation = 0;
    std::shared_ptr<const SortedSpectrum> measured; // the grid the curve belongs to
    SimulatedCurve curve;
};

// Simulates the newest request. A request that arrives while one is computed replaces any that
// waits, so a burst of edits costs at most two simulations, and the replies come in request order:
// the receiver drops a reply whose generation is older than its newest request.
class LiveSimulation : public QThread {
    Q_OBJECT

public:
    explicit LiveSimulation(QObject* parent = nullptr);
    // Ends the thread after the simulation under way.
    ~LiveSimulation() override;

    void Request(SimulationRequest request);

signals:
    void Simulated(const velq::SimulationReply& reply);

protected:
    void run() override;

private:
    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<SimulationRequest> waiting_;
    bool stopping_ = false;
};

// What a fit ended with: its result, or the error that kept it from starting.
struct FitReply {
    std::shared_ptr<const FitResult> result;
    std::exception_ptr error;
};

// Runs one fit at a time, reporting each iteration and stopping at the next one after Cancel.
class FitRunner : public QThread {
    Q_OBJECT

public:
    explicit FitRunner(QObject* parent = nullptr);
    // Cancels a fit under way and waits for it.
    ~FitRunner() override;

    // Starts the fit; not while one runs.
    void Start(FitRequest request);
    void Cancel() { cancel_ = true; }
    bool Cancelling() const { return cancel_; }

signals:
    void Progress(int iteration, double cost);
    void Finished(const velq::FitReply& reply);

protected:
    void run() override;

private:
    FitRequest request_;
    std::atomic<bool> cancel_ = false;
};

} // namespace velq

Q_DECLARE_METATYPE(velq::SimulationReply)
Q_DECLARE_METATYPE(velq::FitReply)
