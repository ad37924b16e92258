/*
 * Starts a fit on a Worker and keeps the two buttons and the status line in step with it. Start
 * marks the run and hands over the job, and the worker's signals then rewrite the line. Its
 * Finished signal leaves again as Ended without touching running_, which stays set until the
 * owner's TakeResult calls EndRun. Reports that arrive after a cancel or after EndRun are dropped,
 * so they cannot overwrite the newer text.
 */
#include "gui/FitRunPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>
#include <string>
#include <utility>

#include "text/NumberText.h"

namespace velq {

namespace {

// Significant digits of the cost in the progress line.
constexpr int kCostDigits = 6;

// Carries no closing punctuation, because EndOfFitLine may append a colon and ShowEnd adds a full
// stop.
std::string EndOfFit(FitTermination termination, int iterations)
{
    return std::string(TerminationText(termination)) + " after " + std::to_string(iterations) + " iterations";
}

} // namespace

std::string EndOfFitLine(FitTermination termination, int iterations, const std::string& solverMessage,
                         char decimalSeparator)
{
    // The loop below gives each tested point a neighbour on both sides, and k + 1 < size() avoids
    // the unsigned wrap of size() - 1 on an empty message. With ',' as separator "cost 1.5."
    // becomes "cost 1,5.", its closing point kept.
    std::string message = solverMessage;
    // Ceres writes its numbers with a point; a point between two digits is one of them.
    for (std::size_t k = 1; k + 1 < message.size(); ++k)
        if (message[k] == '.' && std::isdigit(static_cast<unsigned char>(message[k - 1])) &&
            std::isdigit(static_cast<unsigned char>(message[k + 1])))
            message[k] = decimalSeparator;
    if (termination == FitTermination::Cancelled)
        message.clear();
    return EndOfFit(termination, iterations) + (message.empty() ? "" : ": " + message);
}

FitRunPanel::FitRunPanel(const QString& namePrefix, char decimalSeparator, QWidget* parent)
    : QWidget(parent), separator_(decimalSeparator)
{
    worker_ = new Worker(this);
    worker_->setObjectName(namePrefix + "FitWorker");
    fitButton_ = new QPushButton(namePrefix.isEmpty() ? "Fit" : "Fit " + namePrefix);
    fitButton_->setObjectName(namePrefix + "FitButton");
    cancelButton_ = new QPushButton("Cancel");
    cancelButton_->setObjectName(namePrefix + "CancelButton");
    progress_ = new QLabel;
    progress_->setObjectName(namePrefix.isEmpty() ? QString("FitProgress") : namePrefix + "Progress");

    buttons_ = new QHBoxLayout;
    buttons_->addWidget(fitButton_);
    buttons_->addWidget(cancelButton_);
    // The stretch comes before anything AddButton appends, which pushes the owner's buttons to the
    // right edge.
    buttons_->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons_);
    layout->addWidget(progress_);

    connect(fitButton_, &QPushButton::clicked, this, [this] {
        if (!running_)
            emit FitClicked();
    });
    connect(cancelButton_, &QPushButton::clicked, this, &FitRunPanel::Cancel);
    connect(worker_, &Worker::Progress, this, &FitRunPanel::ShowProgress);
    connect(worker_, &Worker::Stage, this, &FitRunPanel::ShowStage);
    connect(worker_, &Worker::Finished, this, &FitRunPanel::Ended);
    UpdateButtons();
}

void FitRunPanel::AddButton(QPushButton* button)
{
    buttons_->addWidget(button);
}

void FitRunPanel::SetReady(bool ready)
{
    ready_ = ready;
    UpdateButtons();
}

void FitRunPanel::Start(Job job)
{
    running_ = true;
    // A stage left from the previous run would show in this run's progress and make ShowStage
    // ignore an equal first stage.
    stage_.clear();
    progress_->setText("Fitting\u2026");
    worker_->Run(std::move(job));
    UpdateButtons();
    emit RunningChanged(true);
}

void FitRunPanel::Cancel()
{
    if (!running_ || worker_->Cancelling())
        return;
    worker_->Cancel();
    progress_->setText("Cancelling after this iteration\u2026");
    UpdateButtons();
}

void FitRunPanel::ShowProgress(int iteration, double cost)
{
    if (!running_ || worker_->Cancelling())
        return;
    // With the stage "refits" the line begins "Fitting, refits: iteration 7", without one
    // "Fitting: iteration 7".
    progress_->setText((stage_.isEmpty() ? QString("Fitting") : "Fitting, " + stage_) +
                       QString::fromStdString(": iteration " + std::to_string(iteration) + ", cost " +
                                              FormatSignificant(cost, kCostDigits, separator_)));
}

void FitRunPanel::ShowStage(const QString& stage)
{
    // A repeated stage is ignored so that it does not wipe the iteration and cost from the line.
    if (!running_ || worker_->Cancelling() || stage == stage_)
        return;
    stage_ = stage;
    progress_->setText("Fitting, " + stage + "\u2026");
}

void FitRunPanel::EndRun()
{
    // Cleared before the signal, so that slots of RunningChanged already see Running() as false.
    running_ = false;
    UpdateButtons();
    emit RunningChanged(false);
}

void FitRunPanel::ShowNotStarted()
{
    progress_->setText("The fit did not start.");
}

void FitRunPanel::ShowEnd(FitTermination termination, int iterations)
{
    progress_->setText(QString::fromStdString(EndOfFit(termination, iterations) + "."));
}

void FitRunPanel::UpdateButtons()
{
    // ready_ outlives a run, so a SetReady call made during a fit takes effect when EndRun gets
    // here.
    fitButton_->setEnabled(!running_ && ready_);
    cancelButton_->setEnabled(running_ && !worker_->Cancelling());
}

} // namespace velq
