// The one worker the window runs long work on: a job is told to stop by Cancel, by a newer job and
// by the worker's end, and sees it at its next look; whatever a job throws comes back as its error;
// the live simulation looks between stretches of points and gives the curve of the whole grid.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <any>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../fit/FitFixtures.h"
#include "gui/CompareWorkers.h"
#include "gui/MessageBoxes.h"
#include "gui/Worker.h"

namespace velq::test {
namespace {

// How a job that runs until it is told to stop ended.
enum class Ending { NotStarted, Stopped, RanOut };

// A job that looks at its stop flag until it is set, for at most a minute: far longer than any
// test waits, so a stop that never comes shows as RanOut, not as a hang. With a gate, once told to
// stop it ends only when the gate opens, so that the test decides when the worker is free again.
Job LoopUntilStopped(std::atomic<Ending>& ending, std::atomic<bool>& started, const std::atomic<bool>* gate = nullptr)
{
    return [&ending, &started, gate](JobControl& control) -> std::any {
        started = true;
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < end) {
            if (control.StopRequested() && (!gate || *gate)) {
                ending = Ending::Stopped;
                return std::string("stopped");
            }
            std::this_thread::yield();
        }
        ending = Ending::RanOut;
        return std::string("ran out");
    };
}

Job Returning(std::string text)
{
    return [text](JobControl&) -> std::any { return text; };
}

// The worker's replies and reports as the window receives them: by queued signals, on this thread.
struct Received {
    explicit Received(Worker& worker)
    {
        QObject::connect(&worker, &Worker::Finished, &context,
                         [this](const JobReply& reply) { replies.push_back(reply); });
        QObject::connect(&worker, &Worker::Progress, &context,
                         [this](int step, double cost) { reports.emplace_back(step, cost); });
    }
    bool WaitForReplies(std::size_t count)
    {
        return QTest::qWaitFor([&] { return replies.size() >= count; }, 10000);
    }

    QObject context;
    std::vector<JobReply> replies;
    std::vector<std::pair<int, double>> reports;
};

TEST(Worker, ClosingTheWindowStopsTheJobUnderWayWithoutWaitingForItsEnd)
{
    std::atomic<Ending> ending = Ending::NotStarted;
    std::atomic<bool> started = false;
    {
        Worker worker;
        worker.Run(LoopUntilStopped(ending, started));
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 10000));
        // The worker goes while the job runs; a job queued behind it never starts.
        std::atomic<Ending> queued = Ending::NotStarted;
        std::atomic<bool> queuedStarted = false;
        worker.Run(LoopUntilStopped(queued, queuedStarted));
        worker.Run(LoopUntilStopped(queued, queuedStarted));
    }
    EXPECT_EQ(ending.load(), Ending::Stopped);
}

// The newest job wins: the one running is stopped and replies first (marked stopped), a job that
// waited for it is dropped, and the newest runs and replies.
TEST(Worker, ANewerJobStopsTheRunningOneAndReplacesAWaitingOne)
{
    Worker worker;
    Received received(worker);
    std::atomic<Ending> first = Ending::NotStarted, second = Ending::NotStarted;
    std::atomic<bool> firstStarted = false, secondStarted = false, bothQueued = false;
    worker.Run(LoopUntilStopped(first, firstStarted, &bothQueued));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstStarted.load(); }, 10000));
    // The first ends only once both newer jobs are queued: the second has waited and been replaced.
    worker.Run(LoopUntilStopped(second, secondStarted));
    worker.Run(Returning("newest"));
    bothQueued = true;
    ASSERT_TRUE(received.WaitForReplies(2));

    EXPECT_EQ(first.load(), Ending::Stopped);
    EXPECT_FALSE(secondStarted.load()) << "a job replaced while it waited never runs";
    EXPECT_TRUE(received.replies[0].stopped);
    EXPECT_EQ(received.replies[0].As<std::string>(), "stopped");
    EXPECT_FALSE(received.replies[1].stopped);
    EXPECT_EQ(received.replies[1].As<std::string>(), "newest");
}

// Cancel reaches the newest job whether it runs already or has yet to start: a fit cancelled at
// once stops at its first look, whenever the worker's thread gets to it.
TEST(Worker, CancelStopsTheNewestJobRunningOrAboutToRun)
{
    Worker worker;
    Received received(worker);
    std::atomic<Ending> ending = Ending::NotStarted;
    std::atomic<bool> started = false;
    worker.Run(LoopUntilStopped(ending, started));
    worker.Cancel();
    EXPECT_TRUE(worker.Cancelling());
    ASSERT_TRUE(received.WaitForReplies(1));
    EXPECT_EQ(ending.load(), Ending::Stopped);
    EXPECT_TRUE(received.replies[0].stopped);

    // The next job starts afresh.
    worker.Run(Returning("next"));
    EXPECT_FALSE(worker.Cancelling());
    ASSERT_TRUE(received.WaitForReplies(2));
    EXPECT_FALSE(received.replies[1].stopped);
    EXPECT_EQ(received.replies[1].As<std::string>(), "next");
}

TEST(Worker, ReportsReachTheWindowAndCancelEndsTheJobAtTheNextOne)
{
    Worker worker;
    Received received(worker);
    // Cancelled from the worker's own thread at the third report, as a click could come then.
    worker.Run([&worker](JobControl& control) -> std::any {
        int step = 1;
        for (; step <= 1000; ++step) {
            if (step == 3)
                worker.Cancel();
            if (!control.Report(step, 1.0 / step))
                break;
        }
        return step;
    });
    ASSERT_TRUE(received.WaitForReplies(1));
    EXPECT_EQ(received.replies[0].As<int>(), 3);
    // Every report came before the reply.
    EXPECT_EQ(received.reports, (std::vector<std::pair<int, double>>{{1, 1.0}, {2, 0.5}, {3, 1.0 / 3}}));
}

// A thread must not let an exception escape: whatever a job throws is its reply's error, and the
// worker goes on with the next job.
TEST(Worker, AJobThatThrowsAnythingEndsWithThatErrorAndTheWorkerGoesOn)
{
    const struct {
        std::function<void()> fault;
        const char* text;
    } cases[] = {
        {[] { throw FloatingPointError("Floating point overflow"); }, "Floating point overflow"},
        {[] { throw std::bad_alloc(); }, "Not enough memory"},
        {[] { throw std::runtime_error("a library's fault"); }, "a library's fault"},
        {[] { throw 7; }, "An error the program does not know of"},
    };
    Worker worker;
    Received received(worker);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        worker.Run([&c](JobControl&) -> std::any {
            c.fault();
            return {};
        });
        ASSERT_TRUE(received.WaitForReplies(1));
        const JobReply reply = received.replies.front();
        received.replies.clear();
        ASSERT_TRUE(reply.error);
        EXPECT_FALSE(reply.result.has_value());
        EXPECT_EQ(ExceptionText(reply.error), c.text);
    }
    worker.Run(Returning("still working"));
    ASSERT_TRUE(received.WaitForReplies(1));
    EXPECT_EQ(received.replies.front().As<std::string>(), "still working");
}

// The live simulation: the whole grid's curve by the pole form, as a fit's residuals have it, within
// 1e-10 of SimulateCurve's elimination (the elimination's bits where the pole form is refused),
// computed a stretch at a time; stopped, it ends at its next look and gives nothing.
struct LiveCase {
    const char* name;
    testing::FieldOverrides fields;
    bool byPoles; // else the populations' block is singular and every point is the elimination's
};

const LiveCase kLiveCases[] = {
    {"intermediate exchange", {{"DELTA", "6"}, {"RT", "0.05"}}, true},
    {"saturated, quadrupolar and dipolar", {{"RFF", "3"}, {"QA", "0.3"}, {"DIPOLE", "0.05"}, {"RT", "0.2"}}, true},
    {"shifts 1e-4 Hz apart", {{"DELTA", "0.0001"}}, false},
};

TEST(LiveSimulation, StretchesGiveThePoleFormsCurveOfTheWholeGridAndAStopEndsThemAtOnce)
{
    SortedSpectrum measured;
    measured.frequency = testing::EvenGrid(-12, 12, 1000);
    for (std::size_t k = 0; k < measured.frequency.size(); ++k)
        measured.intensity.push_back(std::cos(0.3 * static_cast<double>(k)));

    for (const LiveCase& c : kLiveCases) {
        SCOPED_TRACE(c.name);
        const SimulationParameters parameters = testing::ParametersWith(c.fields);
        int looks = 0;
        const std::optional<SimulatedCurve> curve =
            SimulateCurveUnlessStopped(parameters, CheckBoxStates{}, measured, [&] { return ++looks < 0; });
        ASSERT_TRUE(curve.has_value());
        EXPECT_EQ(looks, 4) << "a look before the model is prepared and before each later stretch of 256 points";
        const SimulatedCurve whole = SimulateCurve(parameters, CheckBoxStates{}, measured);
        ASSERT_EQ(curve->shown.size(), whole.shown.size());
        double largest = 0, difference = 0;
        for (std::size_t k = 0; k < whole.shown.size(); ++k) {
            largest = std::max(largest, std::fabs(whole.shown[k] - whole.linear.baseline));
            difference = std::max(difference, std::fabs(curve->shown[k] - whole.shown[k]));
        }
        EXPECT_LE(difference, 1e-10 * largest);
        if (c.byPoles)
            EXPECT_NE(curve->shown, whole.shown) << "the sum of poles, not the elimination's bits";
        else
            EXPECT_EQ(curve->shown, whole.shown);
        EXPECT_NEAR(curve->linear.scale, whole.linear.scale, 1e-10 * std::fabs(whole.linear.scale));
        EXPECT_EQ(curve->scaled, whole.scaled);
        EXPECT_TRUE(curve->error.empty());
    }

    const SimulationParameters parameters = testing::ParametersWith({{"DELTA", "6"}, {"RT", "0.05"}});
    int looks = 0;
    looks = 0;
    EXPECT_FALSE(SimulateCurveUnlessStopped(parameters, CheckBoxStates{}, measured, [&] { return ++looks == 2; }));
    EXPECT_EQ(looks, 2) << "no stretch after the stop";

    // The model's error is the curve's, as SimulateCurve has it.
    const SimulationParameters zeroTime = testing::ParametersWith({{"RT", "0"}});
    Worker worker;
    std::vector<JobReply> replies;
    QObject context;
    QObject::connect(&worker, &Worker::Finished, &context, [&](const JobReply& reply) { replies.push_back(reply); });
    auto sorted = std::make_shared<const SortedSpectrum>(measured);
    worker.Run(LiveSimulationJob(SimulationRequest{7, zeroTime, CheckBoxStates{}, sorted}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !replies.empty(); }, 10000));
    const auto reply = replies.front().As<std::shared_ptr<const SimulationReply>>();
    EXPECT_EQ(reply->generation, 7u);
    EXPECT_EQ(reply->measured, sorted);
    EXPECT_EQ(reply->curve.error, SimulateCurve(zeroTime, CheckBoxStates{}, measured).error);
    EXPECT_FALSE(reply->curve.error.empty());
    EXPECT_TRUE(reply->curve.shown.empty());
}

} // namespace
} // namespace velq::test
