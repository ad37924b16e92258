#include "fit/FitSolver.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "fit/FitError.h"

namespace velq {

namespace {

// Ceres' default limit for the ratio of the smallest to the largest eigenvalue of J^T J.
constexpr double kMinReciprocalCondition = 1e-14;

// What the solver's callbacks and cost functions hand back past Ceres: an error that is not the
// model's (it cannot travel through Ceres' frames), and a cancel.
struct SolveState {
    std::exception_ptr fatal;
    bool cancelled = false;
};

// The whole measured curve as one residual block over one parameter block, the unknowns; Ceres
// never sees the scale and baseline, which the model solves for at every evaluation.
class WholeCurveCost final : public ceres::CostFunction {
public:
    WholeCurveCost(FitModel& model, SolveState& state) : model_(model), state_(state)
    {
        set_num_residuals(static_cast<int>(model.ResidualCount()));
        mutable_parameter_block_sizes()->push_back(static_cast<int>(model.UnknownCount()));
    }

    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override
    {
        double* jacobian = jacobians != nullptr ? jacobians[0] : nullptr;
        try {
            // False (the model cannot be computed here) is a rejected step for Ceres.
            return model_.ProjectedResiduals({parameters[0], model_.UnknownCount()},
                                             {residuals, model_.ResidualCount()}, jacobian);
        } catch (...) {
            state_.fatal = std::current_exception();
            return false;
        }
    }

private:
    FitModel& model_;
    SolveState& state_;
};

// The residuals with each spectrum's scale and baseline as parameters of their own, for the
// covariance of all fitted values: the unknowns' block of its inverse J^T J is the one of the
// projected problem, and scale and baseline get their errors and correlations too. Every value is
// measured in units of the inverse length of its Jacobian column (Jacobi scaling): without it an
// exchange time of milliseconds next to a baseline of one makes J^T J look singular when it is not.
// Ceres asks for the Jacobian at the fitted values only, which are computed once beforehand.
class FullCurveCost final : public ceres::CostFunction {
public:
    FullCurveCost(const FitModel& model, const std::vector<double>& simulated, const std::vector<double>& derivatives,
                  const std::vector<double>& columnScales)
        : model_(model), simulated_(simulated), derivatives_(derivatives), columnScales_(columnScales)
    {
        set_num_residuals(static_cast<int>(model.ResidualCount()));
        mutable_parameter_block_sizes()->push_back(static_cast<int>(model.UnknownCount()));
        for (std::size_t s = 0; s < model.SpectrumCount(); ++s)
            mutable_parameter_block_sizes()->push_back(2);
    }

    bool Evaluate(double const* const* parameters, double* residuals, double** jacobians) const override
    {
        const std::size_t p = model_.UnknownCount(), N = model_.ResidualCount();
        for (std::size_t s = 0; s < model_.SpectrumCount(); ++s) {
            const double scaleUnit = columnScales_[p + 2 * s], baselineUnit = columnScales_[p + 2 * s + 1];
            const double scale = scaleUnit * parameters[1 + s][0], baseline = baselineUnit * parameters[1 + s][1];
            const std::vector<double>& measured = model_.Layout().spectra[s].intensities;
            double* linearJacobian = jacobians != nullptr ? jacobians[1 + s] : nullptr;
            if (linearJacobian != nullptr)
                std::fill(linearJacobian, linearJacobian + 2 * N, 0.0);
            for (std::size_t i = model_.Offset(s); i < model_.Offset(s + 1); ++i) {
                residuals[i] = measured[i - model_.Offset(s)] - (scale * simulated_[i] + baseline);
                if (jacobians != nullptr && jacobians[0] != nullptr)
                    for (std::size_t j = 0; j < p; ++j)
                        jacobians[0][i * p + j] = -scale * derivatives_[i * p + j] * columnScales_[j];
                if (linearJacobian != nullptr) {
                    linearJacobian[2 * i] = -simulated_[i] * scaleUnit;
                    linearJacobian[2 * i + 1] = -baselineUnit;
                }
            }
        }
        return true;
    }

private:
    const FitModel& model_;
    const std::vector<double>& simulated_;
    const std::vector<double>& derivatives_;
    const std::vector<double>& columnScales_;
};

// Reports each iteration and keeps the values it reached: Ceres writes them into the parameter
// block before the callbacks (update_state_every_iteration) but puts the start values back when a
// callback aborts, and a cancelled fit should end where the window last showed it.
class ProgressCallback final : public ceres::IterationCallback {
public:
    ProgressCallback(const FitProgress& progress, SolveState& state, std::span<const double> unknowns)
        : progress_(progress), state_(state), unknowns_(unknowns), reached_(unknowns.begin(), unknowns.end())
    {
    }

    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override
    {
        reached_.assign(unknowns_.begin(), unknowns_.end());
        if (state_.fatal)
            return ceres::SOLVER_ABORT;
        if (!progress_)
            return ceres::SOLVER_CONTINUE;
        try {
            if (progress_(summary.iteration, summary.cost))
                return ceres::SOLVER_CONTINUE;
            state_.cancelled = true;
        } catch (...) {
            state_.fatal = std::current_exception();
        }
        return ceres::SOLVER_ABORT;
    }

    const std::vector<double>& Reached() const { return reached_; }

private:
    const FitProgress& progress_;
    SolveState& state_;
    std::span<const double> unknowns_;
    std::vector<double> reached_;
};

FitTermination TerminationOf(const ceres::Solver::Summary& summary, const SolveState& state)
{
    switch (summary.termination_type) {
    case ceres::CONVERGENCE:
    case ceres::USER_SUCCESS:
        return FitTermination::Converged;
    case ceres::NO_CONVERGENCE:
        return FitTermination::NoConvergence;
    case ceres::USER_FAILURE:
        return state.cancelled ? FitTermination::Cancelled : FitTermination::Failure;
    default:
        return FitTermination::Failure;
    }
}

// Whether J^T J of the Jacobi-scaled columns can be inverted by Ceres' DENSE_SVD: its smallest
// eigenvalue above 1e-14 of the largest, Ceres' own limit. Checked here so that a spectrum that does
// not determine the values gives a note, not Ceres' log line on the standard error.
bool WellDetermined(const Eigen::MatrixXd& scaledJacobian)
{
    const Eigen::MatrixXd normal = scaledJacobian.transpose() * scaledJacobian;
    const Eigen::VectorXd eigenvalues = Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd>(normal).eigenvalues();
    const double largest = eigenvalues.maxCoeff(), smallest = eigenvalues.minCoeff();
    return std::isfinite(largest) && largest > 0 && smallest > kMinReciprocalCondition * largest;
}

// The covariance of all fitted values at the end, scaled by the reduced chi-square: Ceres assumes
// residuals of unit variance, and the measured spectrum's noise is estimated from the residuals.
void ComputeCovariance(FitModel& model, FitOutcome& outcome)
{
    const std::size_t p = model.UnknownCount(), N = model.ResidualCount(), n = outcome.ValueCount();
    outcome.covariance.assign(n * n, std::numeric_limits<double>::quiet_NaN());
    std::vector<double> simulated(N), derivatives(N * p);
    if (!model.SimulatedSpectra(outcome.unknowns, simulated, derivatives.data())) {
        outcome.covarianceNote = "No standard errors: the model cannot be computed a small step from the fitted "
                                 "values (" +
                                 model.LastFailure().message + ")";
        return;
    }
    // The full Jacobian, its columns scaled to unit length.
    Eigen::MatrixXd jacobian = Eigen::MatrixXd::Zero(static_cast<Eigen::Index>(N), static_cast<Eigen::Index>(n));
    for (std::size_t s = 0; s < model.SpectrumCount(); ++s)
        for (std::size_t i = model.Offset(s); i < model.Offset(s + 1); ++i) {
            const auto row = static_cast<Eigen::Index>(i);
            for (std::size_t j = 0; j < p; ++j)
                jacobian(row, static_cast<Eigen::Index>(j)) = -outcome.linearParts[s].scale * derivatives[i * p + j];
            jacobian(row, static_cast<Eigen::Index>(p + 2 * s)) = -simulated[i];
            jacobian(row, static_cast<Eigen::Index>(p + 2 * s + 1)) = -1;
        }
    std::vector<double> columnScales(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double length = jacobian.col(static_cast<Eigen::Index>(k)).norm();
        columnScales[k] = length > 0 && std::isfinite(length) ? 1 / length : 1;
        jacobian.col(static_cast<Eigen::Index>(k)) *= columnScales[k];
    }
    if (!WellDetermined(jacobian)) {
        outcome.covarianceNote = "No standard errors: the fitted values are not all determined by the spectrum "
                                 "(a varied parameter does not change it, or two change it alike)";
        return;
    }

    // Ceres' parameter blocks hold the values in the scaled units.
    std::vector<double> unknowns(p);
    for (std::size_t j = 0; j < p; ++j)
        unknowns[j] = outcome.unknowns[j] / columnScales[j];
    std::vector<std::array<double, 2>> linear;
    for (std::size_t s = 0; s < outcome.linearParts.size(); ++s)
        linear.push_back({outcome.linearParts[s].scale / columnScales[p + 2 * s],
                          outcome.linearParts[s].baseline / columnScales[p + 2 * s + 1]});
    std::vector<double*> blocks{unknowns.data()};
    for (auto& part : linear)
        blocks.push_back(part.data());
    FullCurveCost cost(model, simulated, derivatives, columnScales);
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    problem.AddResidualBlock(&cost, nullptr, blocks);

    ceres::Covariance::Options options;
    options.algorithm_type = ceres::DENSE_SVD;
    options.min_reciprocal_condition_number = kMinReciprocalCondition;
    ceres::Covariance covariance(options);
    const std::vector<const double*> constBlocks(blocks.begin(), blocks.end());
    if (!covariance.Compute(constBlocks, &problem) ||
        !covariance.GetCovarianceMatrix(constBlocks, outcome.covariance.data())) {
        outcome.covariance.assign(n * n, std::numeric_limits<double>::quiet_NaN());
        outcome.covarianceNote = "No standard errors: the covariance could not be computed";
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            outcome.covariance[i * n + j] *= columnScales[i] * columnScales[j] * outcome.reducedChiSquare;
    outcome.covarianceAvailable = true;
}

} // namespace

std::string StartFailureText(const FitFailure& failure, const FitLayout& layout)
{
    std::string where = failure.unknown < 0 ? "at the start values"
                                            : "a small step from the start value of " +
                                                  layout.unknowns[static_cast<std::size_t>(failure.unknown)].name;
    if (layout.spectra.size() > 1)
        where += " for spectrum " + std::to_string(failure.spectrum + 1);
    if (failure.flat)
        return "The simulated spectrum is flat over the fitted points " + where +
               ", so its scale and baseline cannot be fitted";
    return "The model cannot be computed " + where + ": " + failure.message;
}

FitOutcome SolveFit(const FitLayout& layout, std::span<const double> start, const FitControl& control)
{
    FitModel model(layout, FitThreadCount(control.threads));
    const std::size_t p = model.UnknownCount(), N = model.ResidualCount();
    FitOutcome outcome;
    outcome.unknowns.assign(start.begin(), start.end());
    outcome.linearParts.resize(model.SpectrumCount());
    if (N <= outcome.ValueCount())
        throw FitError(std::to_string(N) + " points for " + std::to_string(outcome.ValueCount()) +
                       " fitted values: the fit needs more points than values");
    for (std::size_t j = 0; j < p; ++j)
        if (!(start[j] >= layout.unknowns[j].lower && start[j] <= layout.unknowns[j].upper))
            throw FitError("The start value of " + layout.unknowns[j].name + " lies outside its bounds");

    outcome.residuals.resize(N);
    if (!model.ProjectedResiduals(outcome.unknowns, outcome.residuals, nullptr))
        throw FitError(StartFailureText(model.LastFailure(), layout));

    SolveState state;
    WholeCurveCost cost(model, state);
    ProgressCallback callback(control.progress, state, outcome.unknowns);
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    double* unknowns = outcome.unknowns.data();
    problem.AddResidualBlock(&cost, nullptr, unknowns);
    for (std::size_t j = 0; j < p; ++j) {
        if (std::isfinite(layout.unknowns[j].lower))
            problem.SetParameterLowerBound(unknowns, static_cast<int>(j), layout.unknowns[j].lower);
        if (std::isfinite(layout.unknowns[j].upper))
            problem.SetParameterUpperBound(unknowns, static_cast<int>(j), layout.unknowns[j].upper);
    }

    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = control.maxIterations;
    options.function_tolerance = 1e-8;
    options.num_threads = 1; // the model spreads its own simulations over the cores
    options.logging_type = ceres::SILENT;
    options.update_state_every_iteration = true; // for the values a cancelled fit reached
    options.callbacks.push_back(&callback);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    if (state.fatal)
        std::rethrow_exception(state.fatal);
    // Ceres' first evaluation, with the Jacobian, failed: a step from the start values.
    if (summary.termination_type == ceres::FAILURE && summary.iterations.empty() && model.Failures() > 0)
        throw FitError(StartFailureText(model.LastFailure(), layout));

    outcome.termination = TerminationOf(summary, state);
    if (outcome.termination == FitTermination::Cancelled)
        outcome.unknowns = callback.Reached();
    outcome.solverMessage = summary.message;
    outcome.iterations = summary.iterations.empty() ? 0 : summary.iterations.back().iteration;
    outcome.modelFailures = model.Failures();
    if (!model.ProjectedResiduals(outcome.unknowns, outcome.residuals, nullptr))
        throw FitError("The model cannot be computed at the fitted values: " + model.LastFailure().message);
    outcome.linearParts = model.LinearParts();
    double sum = 0;
    for (double r : outcome.residuals)
        sum += r * r;
    outcome.cost = sum / 2;
    outcome.reducedChiSquare = sum / static_cast<double>(N - outcome.ValueCount());

    outcome.boundSide.assign(p, 0);
    for (std::size_t j = 0; j < p; ++j) {
        // Within one differentiation step of a bound counts as on it: the steps there already lean
        // inside, and the covariance describes a minimum the bound has cut off.
        const FitUnknown& unknown = layout.unknowns[j];
        auto near = [&](double bound) {
            return std::isfinite(bound) && std::fabs(outcome.unknowns[j] - bound) <=
                                               kRelativeStep * std::max(std::fabs(bound), unknown.typicalScale);
        };
        outcome.boundSide[j] = near(unknown.lower) ? -1 : near(unknown.upper) ? +1 : 0;
    }
    ComputeCovariance(model, outcome);
    return outcome;
}

} // namespace velq
