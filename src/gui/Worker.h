#pragma once
// The one way the window runs long work (a fit, a series fit, the live simulation) off the GUI
// thread, in the manner of Qt's Mandelbrot example: a thread that sleeps until it is given a job,
// runs it on copies of what it reads, and hands the result back by a queued signal. The job checks
// a stop flag as it goes; Cancel, a newer job and the end of the window each set it, so that none of
// them waits for a whole computation.
#include <QMetaType>
#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <any>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <string>

namespace velq {

class Worker;

// What a job sees of the worker it runs on.
class JobControl {
public:
    JobControl(Worker& worker, quint64 ticket) : worker_(worker), ticket_(ticket) {}
    // True once the job should end: Cancel was pressed, a newer job is waiting, or the window closes.
    bool StopRequested() const;
    // Reports a step (a fit's iteration and its cost) to the window; returns false once the job
    // should end, as a fit's progress callback does.
    bool Report(int step, double cost);
    // Reports what the job is doing between its steps ("search", "profile intervals"); returns false
    // once the job should end.
    bool ReportStage(const std::string& stage);

private:
    Worker& worker_;
    const quint64 ticket_;
};

// A job returns its result (a shared pointer to it, so that the reply is cheap to copy) or throws.
using Job = std::function<std::any(JobControl& control)>;

struct JobReply {
    std::any result;          // what the job returned; empty when it threw
    std::exception_ptr error; // whatever the job threw, of any type
    bool stopped = false;     // asked to stop before it ended (by Cancel or a newer job)

    template <class Result> Result As() const { return std::any_cast<Result>(result); }
};

class Worker : public QThread {
    Q_OBJECT

public:
    explicit Worker(QObject* parent = nullptr);
    // Tells the running job to stop and waits only until it has seen that: a fit at its next
    // iteration, a simulation within a few hundred points. A job that waits is dropped.
    ~Worker() override;

    // Runs job next; the newest job wins. A job that waits is dropped (it never runs and has no
    // reply); a running one is told to stop, and its reply (marked stopped) comes before the new
    // job's.
    void Run(Job job);
    // Tells the newest job to stop, whether it runs already or has yet to start; its reply still
    // comes.
    void Cancel();
    // True from Cancel until the next Run.
    bool Cancelling() const;

signals:
    void Progress(int step, double cost);
    void Stage(const QString& stage);
    void Finished(const velq::JobReply& reply);

protected:
    void run() override;

private:
    friend class JobControl;

    QMutex mutex_;
    QWaitCondition wake_;
    std::optional<Job> waiting_;
    bool abort_ = false;
    // Each job's number in the order of Run; every job numbered below stopBelow_ is to stop. Read by
    // the running job at every check, so without the mutex.
    std::atomic<quint64> lastTicket_ = 0;
    std::atomic<quint64> stopBelow_ = 0;
};

} // namespace velq

Q_DECLARE_METATYPE(velq::JobReply)
