#pragma once
// What the single fit and the series fit share from the Fit button to the result shown: the Fit
// and Cancel buttons with the owner's own buttons beside them, the progress line under them, and
// the worker the fit runs on. The owner builds the fit's job when Fit is clicked (FitClicked) and
// takes the result when it ends (Ended, then TakeResult).
#include <QWidget>

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "fit/Fit.h"
#include "gui/Worker.h"

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace velq {

// "Converged after 12 iterations: <the solver's own words>", the solver's numbers written with the
// window's decimal separator like every other number the window shows; a cancelled fit only
// "Cancelled after 3 iterations", the solver's words being about its abort, not about the fit.
std::string EndOfFitLine(FitTermination termination, int iterations, const std::string& solverMessage,
                         char decimalSeparator);

class FitRunPanel : public QWidget {
    Q_OBJECT

public:
    // The buttons and the progress line are named namePrefix + "FitButton", "CancelButton",
    // "Progress" (the single fit's line: "FitProgress").
    FitRunPanel(const QString& namePrefix, char decimalSeparator, QWidget* parent = nullptr);

    QPushButton* FitButton() const { return fitButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }
    QLabel* ProgressLine() const { return progress_; }
    // Puts one of the owner's buttons at the right of Fit and Cancel.
    void AddButton(QPushButton* button);

    // True from Start until the owner has taken the result or the error.
    bool Running() const { return running_; }
    bool Cancelling() const { return running_ && worker_->Cancelling(); }
    // Whether Fit can be pressed when no fit runs (the owner has what a fit needs).
    void SetReady(bool ready);

    // Runs fit(request) on the worker: each iteration reported on the progress line, Cancel heard
    // at the next one.
    template <class Request, class Result> void StartFit(Request request, Result (*fit)(const Request&))
    {
        Start([request = std::move(request), fit](JobControl& control) mutable -> std::any {
            request.control.progress = [&control](int iteration, double cost) {
                return control.Report(iteration, cost);
            };
            if constexpr (requires { request.stage; })
                request.stage = [&control](const std::string& stage) { return control.ReportStage(stage); };
            return std::make_shared<const Result>(fit(request));
        });
    }
    void Cancel();

    // Ends the run: the fit's result, or the error that kept it from starting thrown again for the
    // owner's guard to show. The progress line says how the fit ended.
    template <class Result> std::shared_ptr<const Result> TakeResult(const JobReply& reply)
    {
        EndRun();
        if (reply.error) {
            ShowNotStarted();
            std::rethrow_exception(reply.error);
        }
        auto result = reply.As<std::shared_ptr<const Result>>();
        ShowEnd(result->termination, result->iterations);
        return result;
    }

signals:
    void FitClicked();
    // The fit's job ended; the owner calls TakeResult.
    void Ended(const velq::JobReply& reply);
    // A fit started or ended: the owner locks or frees what the fit read.
    void RunningChanged(bool running);

private:
    void Start(Job job);
    void ShowProgress(int iteration, double cost);
    void ShowStage(const QString& stage);
    void EndRun();
    void ShowNotStarted();
    void ShowEnd(FitTermination termination, int iterations);
    void UpdateButtons();

    const char separator_;
    Worker* worker_ = nullptr;
    bool running_ = false;
    bool ready_ = false;
    QString stage_; // what the fit does now, before its iterations on the progress line
    QPushButton* fitButton_ = nullptr;
    QPushButton* cancelButton_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QLabel* progress_ = nullptr;
};

} // namespace velq
