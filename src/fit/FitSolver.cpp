#include "fit/FitSolver.h"

#include <ceres/ceres.h>

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "fit/FitError.h"

namespace velq {

namespace {

// Ceres' default limit for the ratio of the smallest to the largest eigenvalue of J^T J.
constexpr double kMinReciprocalCondition = 1e-14;
// A spectrum's rows go to Ceres in residual blocks of at most this many: Ceres keeps scratch of a
// block's rows by its unknowns for every block it evaluates, so a long spectrum in one block would
// need another copy of its Jacobian.
constexpr std::size_t kRowsPerResidualBlock = 4096;
// Ceres' dense QR keeps two more copies of the Jacobian; above this many entries (32 MB, 1.4 million
// points of three unknowns) the normal equations, formed from the Jacobian in place, take its place.
constexpr std::size_t kDenseQrEntries = std::size_t{1} << 22;

// What the solver's callbacks and cost functions hand back past Ceres: an error that is not the
// model's (it cannot travel through Ceres' frames), and a cancel.
struct SolveState {
    std::exception_ptr fatal;
    bool cancelled = false;
};

// The unknowns in Ceres' parameter blocks: those that the same spectra depend on go together, so
// that a series has one block of shared unknowns and one of each spectrum's own, and a spectrum's
// residuals depend on its blocks only.
struct ParameterBlocks {
    std::vector<std::vector<std::size_t>> unknowns;   // of each block
    std::vector<std::vector<double>> values;          // each block's values: Ceres' parameter memory
    std::vector<std::vector<std::size_t>> ofSpectrum; // the blocks each spectrum depends on

    ParameterBlocks(const FitModel& model, std::span<const double> start)
    {
        std::vector<std::vector<std::size_t>> spectraOf(model.UnknownCount());
        for (std::size_t s = 0; s < model.SpectrumCount(); ++s)
            for (std::size_t j : model.UnknownsOf(s))
                spectraOf[j].push_back(s);
        std::map<std::vector<std::size_t>, std::size_t> blockOf;
        for (std::size_t j = 0; j < model.UnknownCount(); ++j) {
            const auto [at, added] = blockOf.try_emplace(spectraOf[j], unknowns.size());
            if (added) {
                unknowns.emplace_back();
                values.emplace_back();
            }
            unknowns[at->second].push_back(j);
            values[at->second].push_back(start[j]);
        }
        ofSpectrum.resize(model.SpectrumCount());
        for (const auto& [spectra, block] : blockOf)
            for (std::size_t s : spectra)
                ofSpectrum[s].push_back(block);
        for (std::vector<std::size_t>& blocks : ofSpectrum)
            std::sort(blocks.begin(), blocks.end());
    }

    void Gather(std::vector<double>& all) const
    {
        for (std::size_t b = 0; b < unknowns.size(); ++b)
            for (std::size_t k = 0; k < unknowns[b].size(); ++k)
                all[unknowns[b][k]] = values[b][k];
    }
};

// Evaluates the model once for all residual blocks, before Ceres asks each of them: the spectra are
// computed together on every core and each spectrum's scale and baseline need all its points. Ceres
// has copied the point to evaluate into the parameter blocks by then.
class ModelEvaluation final : public ceres::EvaluationCallback {
public:
    ModelEvaluation(FitModel& model, const ParameterBlocks& blocks, SolveState& state)
        : model_(model), blocks_(blocks), state_(state), unknowns_(model.UnknownCount())
    {
    }

    void PrepareForEvaluation(bool jacobians, bool) override { Evaluate(jacobians); }

    // Whether the model could be computed at the point; with the Jacobian when asked, should Ceres ask
    // a residual block for it after an evaluation without.
    bool Ready(bool jacobians)
    {
        if (jacobians && computed_ && !withJacobian_)
            Evaluate(true);
        return computed_;
    }

private:
    void Evaluate(bool jacobians)
    {
        blocks_.Gather(unknowns_);
        computed_ = false;
        withJacobian_ = jacobians;
        if (state_.fatal)
            return;
        try {
            // False (the model cannot be computed here) is a rejected step for Ceres.
            computed_ = model_.Evaluate(unknowns_, jacobians);
        } catch (...) {
            state_.fatal = std::current_exception();
        }
    }

    FitModel& model_;
    const ParameterBlocks& blocks_;
    SolveState& state_;
    std::vector<double> unknowns_;
    bool computed_ = false;
    bool withJacobian_ = false;
};

// Rows begin to end of one spectrum: its residuals and their derivatives by the parameter blocks it
// depends on, copied from the model's evaluation.
class SpectrumRows final : public ceres::CostFunction {
public:
    SpectrumRows(const FitModel& model, ModelEvaluation& evaluation, const ParameterBlocks& blocks, std::size_t s,
                 std::size_t begin, std::size_t end)
        : model_(model), evaluation_(evaluation), s_(s), begin_(begin), end_(end)
    {
        set_num_residuals(static_cast<int>(end - begin));
        const std::vector<std::size_t>& columns = model.UnknownsOf(s);
        for (std::size_t b : blocks.ofSpectrum[s]) {
            mutable_parameter_block_sizes()->push_back(static_cast<int>(blocks.unknowns[b].size()));
            std::vector<std::size_t> positions;
            for (std::size_t j : blocks.unknowns[b])
                positions.push_back(
                    static_cast<std::size_t>(std::lower_bound(columns.begin(), columns.end(), j) - columns.begin()));
            columnOf_.push_back(positions);
        }
    }

    bool Evaluate(double const* const*, double* residuals, double** jacobians) const override
    {
        if (!evaluation_.Ready(jacobians != nullptr))
            return false;
        const std::span<const double> all = model_.Residuals();
        const std::size_t first = model_.Offset(s_);
        std::copy(all.begin() + static_cast<std::ptrdiff_t>(first + begin_),
                  all.begin() + static_cast<std::ptrdiff_t>(first + end_), residuals);
        if (jacobians == nullptr)
            return true;
        for (std::size_t b = 0; b < columnOf_.size(); ++b)
            if (jacobians[b] != nullptr)
                model_.JacobianRows(s_, begin_, end_, columnOf_[b], jacobians[b]);
        return true;
    }

private:
    const FitModel& model_;
    ModelEvaluation& evaluation_;
    std::size_t s_, begin_, end_;
    std::vector<std::vector<std::size_t>> columnOf_; // each block's unknowns among the spectrum's columns
};

// Reports each iteration and keeps the values it reached: Ceres writes them into the parameter
// blocks before the callbacks (update_state_every_iteration) but puts the start values back when a
// callback aborts, and a cancelled fit should end where the window last showed it.
class ProgressCallback final : public ceres::IterationCallback {
public:
    ProgressCallback(const FitProgress& progress, SolveState& state, const ParameterBlocks& blocks,
                     std::span<const double> start)
        : progress_(progress), state_(state), blocks_(blocks), reached_(start.begin(), start.end())
    {
    }

    ceres::CallbackReturnType operator()(const ceres::IterationSummary& summary) override
    {
        blocks_.Gather(reached_);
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
    const ParameterBlocks& blocks_;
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

// ---------------------------------------------------------------------------------------------------------------------
// The covariance of all fitted values
//
// J^T J of the residuals with each spectrum's scale and baseline as values of their own has the shape
// of an arrow: a block A of the shared unknowns (those more than one spectrum depends on), and for
// each spectrum a block D_s of its local values (its own unknowns, its scale and baseline) coupled
// to the shared ones by B_s and to no other spectrum's. With the Schur complement
// S = A - sum_s B_s D_s^-1 B_s^T, the inverse is
//     [S^-1,  -S^-1 B_s D_s^-1;  ...,  delta_st D_s^-1 + D_s^-1 B_s^T S^-1 B_t D_t^-1],
// so the work grows with the spectra, not with their cube. Each value is measured in units of the
// inverse length of its Jacobian column (Jacobi scaling: an exchange time of milliseconds next to a
// baseline of one would make J^T J look singular when it is not), and the sums are kept in extended
// precision, which keeps 1e-6 of every error up to Ceres' limit of 1e-14 for the reciprocal
// condition.

using Extended = long double;
using ExtendedMatrix = Eigen::Matrix<Extended, Eigen::Dynamic, Eigen::Dynamic>;
using ExtendedVector = Eigen::Matrix<Extended, Eigen::Dynamic, 1>;

// The inverse of a symmetric positive definite matrix from its eigendecomposition, with its extreme
// eigenvalues (0 and 0 for an empty matrix).
struct SymmetricInverse {
    ExtendedMatrix inverse;
    Extended smallest = 0, largest = 0;
};
SymmetricInverse InvertSymmetric(const ExtendedMatrix& m)
{
    SymmetricInverse result;
    result.inverse = ExtendedMatrix::Zero(m.rows(), m.cols());
    if (m.rows() == 0)
        return result;
    const Eigen::SelfAdjointEigenSolver<ExtendedMatrix> solver(m);
    const ExtendedVector& values = solver.eigenvalues();
    result.smallest = values.minCoeff();
    result.largest = values.maxCoeff();
    if (result.smallest > 0)
        result.inverse = solver.eigenvectors() * values.cwiseInverse().asDiagonal() * solver.eigenvectors().transpose();
    return result;
}

// Each fitted value's place: a shared unknown's among the shared ones, or a local value's among its
// spectrum's.
struct ValueLayout {
    std::vector<std::size_t> shared;             // value indices of the shared unknowns
    std::vector<std::vector<std::size_t>> local; // per spectrum: its own unknowns, scale, baseline
    std::vector<long> sharedPosition;            // per unknown: its place among the shared, or -1

    explicit ValueLayout(const FitModel& model)
    {
        const std::size_t p = model.UnknownCount();
        std::vector<std::size_t> spectraOf(p, 0), onlySpectrum(p, 0);
        for (std::size_t s = 0; s < model.SpectrumCount(); ++s)
            for (std::size_t j : model.UnknownsOf(s)) {
                ++spectraOf[j];
                onlySpectrum[j] = s;
            }
        sharedPosition.assign(p, -1);
        local.resize(model.SpectrumCount());
        for (std::size_t j = 0; j < p; ++j) {
            if (spectraOf[j] == 1) {
                local[onlySpectrum[j]].push_back(j);
            } else {
                sharedPosition[j] = static_cast<long>(shared.size());
                shared.push_back(j);
            }
        }
        for (std::size_t s = 0; s < model.SpectrumCount(); ++s) {
            local[s].push_back(p + 2 * s);
            local[s].push_back(p + 2 * s + 1);
        }
    }
};

// The note for fitted values the spectrum does not determine, or empty; fills the covariance, times
// the reduced chi-square, when they are determined.
std::string CovarianceOfValues(const FitModel& model, const ValueLayout& values, const std::vector<double>& simulated,
                               const std::vector<LinearPart>& linearParts, double reducedChiSquare,
                               ValueCovariance& covariance)
{
    const std::size_t p = model.UnknownCount(), S = model.SpectrumCount(), n = p + 2 * S;
    // The columns of spectrum s's rows: its unknowns' -scale ds/du, then -s for the scale and -1 for
    // the baseline. Each value's column length first.
    auto forEachRow = [&](std::size_t s, auto&& visit) {
        const std::vector<std::size_t>& columns = model.UnknownsOf(s);
        const std::span<const double> derivatives = model.SimulatedDerivatives(s);
        const std::vector<double>& weights = model.Layout().spectra[s].weights;
        std::vector<double> row(columns.size() + 2);
        for (std::size_t i = 0; i < model.Offset(s + 1) - model.Offset(s); ++i) {
            // A weighted point's row is its residual's: the unweighted one times the root of its weight.
            const double root = weights.empty() ? 1 : std::sqrt(weights[i]);
            for (std::size_t k = 0; k < columns.size(); ++k)
                row[k] = -root * linearParts[s].scale * derivatives[i * columns.size() + k];
            row[columns.size()] = -root * simulated[model.Offset(s) + i];
            row[columns.size() + 1] = -root;
            visit(row);
        }
    };
    auto valueOf = [&](std::size_t s, std::size_t k) {
        const std::vector<std::size_t>& columns = model.UnknownsOf(s);
        return k < columns.size() ? columns[k] : p + 2 * s + (k - columns.size());
    };
    std::vector<Extended> squares(n, 0);
    for (std::size_t s = 0; s < S; ++s)
        forEachRow(s, [&](const std::vector<double>& row) {
            for (std::size_t k = 0; k < row.size(); ++k)
                squares[valueOf(s, k)] += Extended(row[k]) * row[k];
        });
    std::vector<double> scales(n);
    for (std::size_t v = 0; v < n; ++v) {
        const double length = static_cast<double>(std::sqrt(squares[v]));
        scales[v] = length > 0 && std::isfinite(length) ? 1 / length : 1;
    }

    // The blocks of J^T J in the scaled units.
    const std::size_t g = values.shared.size();
    ExtendedMatrix A = ExtendedMatrix::Zero(static_cast<Eigen::Index>(g), static_cast<Eigen::Index>(g));
    std::vector<ExtendedMatrix> B(S), D(S);
    for (std::size_t s = 0; s < S; ++s) {
        const std::vector<std::size_t>& local = values.local[s];
        const auto l = static_cast<Eigen::Index>(local.size());
        B[s] = ExtendedMatrix::Zero(static_cast<Eigen::Index>(g), l);
        D[s] = ExtendedMatrix::Zero(l, l);
        // Each column of the row: its place among the shared values, or among the local ones.
        const std::vector<std::size_t>& columns = model.UnknownsOf(s);
        std::vector<long> sharedAt(columns.size() + 2, -1), localAt(columns.size() + 2, -1);
        for (std::size_t k = 0; k < columns.size() + 2; ++k) {
            const std::size_t v = valueOf(s, k);
            if (v < p && values.sharedPosition[v] >= 0)
                sharedAt[k] = values.sharedPosition[v];
            else
                localAt[k] = std::find(local.begin(), local.end(), v) - local.begin();
        }
        ExtendedVector x(static_cast<Eigen::Index>(columns.size() + 2));
        forEachRow(s, [&](const std::vector<double>& row) {
            for (std::size_t k = 0; k < row.size(); ++k)
                x(static_cast<Eigen::Index>(k)) = Extended(row[k]) * scales[valueOf(s, k)];
            for (std::size_t a = 0; a < row.size(); ++a)
                for (std::size_t b = 0; b < row.size(); ++b) {
                    const Extended product = x(static_cast<Eigen::Index>(a)) * x(static_cast<Eigen::Index>(b));
                    if (sharedAt[a] >= 0 && sharedAt[b] >= 0)
                        A(sharedAt[a], sharedAt[b]) += product;
                    else if (sharedAt[a] >= 0)
                        B[s](sharedAt[a], localAt[b]) += product;
                    else if (localAt[b] >= 0)
                        D[s](localAt[a], localAt[b]) += product;
                }
        });
    }

    // Determined when every local block and the Schur complement are positive definite, their smallest
    // eigenvalue above 1e-14 of the largest of any diagonal block (no more than J^T J's largest).
    Extended largest = 0, smallest = std::numeric_limits<Extended>::infinity();
    std::vector<SymmetricInverse> localInverse(S);
    ExtendedMatrix schur = A;
    for (std::size_t s = 0; s < S; ++s) {
        localInverse[s] = InvertSymmetric(D[s]);
        largest = std::max(largest, localInverse[s].largest);
        smallest = std::min(smallest, localInverse[s].smallest);
        if (g > 0 && localInverse[s].smallest > 0)
            schur -= B[s] * localInverse[s].inverse * B[s].transpose();
    }
    if (g > 0) {
        const Eigen::SelfAdjointEigenSolver<ExtendedMatrix> shared(A);
        largest = std::max(largest, shared.eigenvalues().maxCoeff());
    }
    const SymmetricInverse schurInverse = InvertSymmetric(schur);
    if (g > 0)
        smallest = std::min(smallest, schurInverse.smallest);
    if (!std::isfinite(largest) || !(largest > 0) || !(smallest > Extended(kMinReciprocalCondition) * largest))
        return "No standard errors: the fitted values are not all determined by the spectrum (a varied parameter "
               "does not change it, or two change it alike)";

    // Back to the values' own units.
    auto set = [&](std::size_t v, std::size_t w, Extended value) {
        covariance.Set(v, w, static_cast<double>(value * scales[v] * scales[w] * reducedChiSquare));
    };
    // E_s = D_s^-1 B_s^T and F_s = E_s S^-1.
    std::vector<ExtendedMatrix> E(S), F(S);
    for (std::size_t s = 0; s < S; ++s) {
        E[s] = localInverse[s].inverse * B[s].transpose();
        F[s] = E[s] * schurInverse.inverse;
    }
    for (std::size_t a = 0; a < g; ++a)
        for (std::size_t b = a; b < g; ++b)
            set(values.shared[a], values.shared[b],
                schurInverse.inverse(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)));
    for (std::size_t s = 0; s < S; ++s) {
        const std::vector<std::size_t>& local = values.local[s];
        for (std::size_t a = 0; a < local.size(); ++a)
            for (std::size_t b = 0; b < g; ++b)
                set(local[a], values.shared[b], -F[s](static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)));
        // Within the spectrum only: what two spectra's own values share is not kept.
        const ExtendedMatrix coupled = F[s] * E[s].transpose();
        for (std::size_t a = 0; a < local.size(); ++a)
            for (std::size_t b = a; b < local.size(); ++b)
                set(local[a], local[b],
                    coupled(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)) +
                        localInverse[s].inverse(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(b)));
    }
    return "";
}

// The covariance of all fitted values at the end, scaled by the reduced chi-square: the residuals are
// taken to have unit variance, and the measured spectrum's noise is estimated from the residuals. The
// model's last evaluation is the reported one at the fitted values, whose spectra it uses.
void ComputeCovariance(FitModel& model, FitOutcome& outcome)
{
    const std::size_t n = outcome.ValueCount();
    const ValueLayout layout(model);
    outcome.covariance = ValueCovariance(n, layout.shared, layout.local);
    std::vector<double> simulated;
    for (std::size_t s = 0; s < model.SpectrumCount(); ++s) {
        const std::span<const double> points = model.Simulated(s);
        simulated.insert(simulated.end(), points.begin(), points.end());
    }
    if (!model.Evaluate(outcome.unknowns, true)) {
        outcome.covarianceNote = "No standard errors: the model cannot be computed a small step from the fitted "
                                 "values (" +
                                 model.LastFailure().message + ")";
        return;
    }
    outcome.covarianceNote =
        CovarianceOfValues(model, layout, simulated, outcome.linearParts, outcome.reducedChiSquare, outcome.covariance);
    outcome.covarianceAvailable = outcome.covarianceNote.empty();
    if (!outcome.covarianceAvailable)
        outcome.covariance.Fill(std::numeric_limits<double>::quiet_NaN());
}

FitOutcome Solve(const FitLayout& layout, std::span<const double> start, const FitControl& control)
{
    // The caller's layout outlives the model: shared, not copied.
    FitModel model(std::shared_ptr<const FitLayout>(&layout, [](const FitLayout*) {}), FitThreadCount(control.threads),
                   control.derivatives);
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

    if (!model.Evaluate(outcome.unknowns, false))
        throw FitError(StartFailureText(model.LastFailure(), layout));

    SolveState state;
    ParameterBlocks blocks(model, start);
    ModelEvaluation evaluation(model, blocks, state);
    ProgressCallback callback(control.progress, state, blocks, start);
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::TAKE_OWNERSHIP;
    problemOptions.evaluation_callback = &evaluation;
    ceres::Problem problem(problemOptions);
    for (std::size_t b = 0; b < blocks.values.size(); ++b) {
        double* values = blocks.values[b].data();
        problem.AddParameterBlock(values, static_cast<int>(blocks.values[b].size()));
        for (std::size_t k = 0; k < blocks.unknowns[b].size(); ++k) {
            const FitUnknown& unknown = layout.unknowns[blocks.unknowns[b][k]];
            if (std::isfinite(unknown.lower))
                problem.SetParameterLowerBound(values, static_cast<int>(k), unknown.lower);
            if (std::isfinite(unknown.upper))
                problem.SetParameterUpperBound(values, static_cast<int>(k), unknown.upper);
        }
    }
    for (std::size_t s = 0; s < model.SpectrumCount(); ++s) {
        std::vector<double*> parameters;
        for (std::size_t b : blocks.ofSpectrum[s])
            parameters.push_back(blocks.values[b].data());
        const std::size_t rows = model.Offset(s + 1) - model.Offset(s);
        // A spectrum that depends on no unknown has residuals no step changes.
        for (std::size_t begin = 0; !parameters.empty() && begin < rows; begin += kRowsPerResidualBlock)
            problem.AddResidualBlock(
                new SpectrumRows(model, evaluation, blocks, s, begin, std::min(rows, begin + kRowsPerResidualBlock)),
                nullptr, parameters);
    }

    ceres::Solver::Options options;
    // One block of unknowns: a dense QR of the Jacobian. Several (a series: the shared unknowns and
    // each spectrum's own): the normal equations as a sparse matrix, whose Cholesky factor keeps the
    // blocks apart, so that a series costs in proportion to its spectra; so too a spectrum too long
    // for the QR's copies.
    const bool denseQr = blocks.values.size() == 1 && N * p <= kDenseQrEntries;
    options.linear_solver_type = denseQr ? ceres::DENSE_QR : ceres::SPARSE_NORMAL_CHOLESKY;
    options.max_num_iterations = control.maxIterations;
    options.function_tolerance = 1e-8;
    options.num_threads = 1; // the model spreads its own work over the cores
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
    outcome.unknowns = callback.Reached();
    if (outcome.termination != FitTermination::Cancelled)
        blocks.Gather(outcome.unknowns);
    outcome.solverMessage = summary.message;
    outcome.iterations = summary.iterations.empty() ? 0 : summary.iterations.back().iteration;
    outcome.modelFailures = model.Failures();
    // What is reported comes from the elimination: what Calculate gives at the fitted values.
    const bool computed = control.reportedEnd ? model.EvaluateAsReported(outcome.unknowns, false)
                                              : model.Evaluate(outcome.unknowns, false);
    if (!computed)
        throw FitError("The model cannot be computed at the fitted values: " + model.LastFailure().message);
    const std::span<const double> residuals = model.Residuals();
    outcome.residuals.assign(residuals.begin(), residuals.end());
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
    if (control.covariance)
        ComputeCovariance(model, outcome);
    else
        outcome.covarianceNote = "No standard errors were asked for";
    return outcome;
}

} // namespace

ValueCovariance::ValueCovariance(std::size_t count, const std::vector<std::size_t>& shared,
                                 const std::vector<std::vector<std::size_t>>& local)
    : places_(count), shared_(shared.size())
{
    for (std::size_t k = 0; k < shared.size(); ++k)
        places_[shared[k]].shared = static_cast<long>(k);
    for (std::size_t s = 0; s < local.size(); ++s) {
        for (std::size_t k = 0; k < local[s].size(); ++k) {
            places_[local[s][k]].spectrum = static_cast<long>(s);
            places_[local[s][k]].local = static_cast<long>(k);
        }
        localSizes_.push_back(local[s].size());
        localBlock_.emplace_back(local[s].size() * local[s].size());
        crossBlock_.emplace_back(local[s].size() * shared_);
    }
    sharedBlock_.resize(shared_ * shared_);
    Fill(std::numeric_limits<double>::quiet_NaN());
}

ValueCovariance ValueCovariance::Dense(std::size_t count)
{
    std::vector<std::size_t> all(count);
    for (std::size_t k = 0; k < count; ++k)
        all[k] = k;
    return ValueCovariance(count, {}, {all});
}

const double* ValueCovariance::Entry(std::size_t i, std::size_t j) const
{
    if (i >= places_.size() || j >= places_.size())
        return nullptr;
    const Place &a = places_[i], &b = places_[j];
    if (a.shared >= 0 && b.shared >= 0)
        return &sharedBlock_[static_cast<std::size_t>(a.shared) * shared_ + static_cast<std::size_t>(b.shared)];
    if (a.spectrum >= 0 && b.shared >= 0)
        return &crossBlock_[static_cast<std::size_t>(a.spectrum)]
                           [static_cast<std::size_t>(a.local) * shared_ + static_cast<std::size_t>(b.shared)];
    if (a.shared >= 0 && b.spectrum >= 0)
        return Entry(j, i);
    if (a.spectrum >= 0 && a.spectrum == b.spectrum) {
        const std::size_t s = static_cast<std::size_t>(a.spectrum);
        return &localBlock_[s][static_cast<std::size_t>(a.local) * localSizes_[s] + static_cast<std::size_t>(b.local)];
    }
    return nullptr;
}

double* ValueCovariance::Entry(std::size_t i, std::size_t j)
{
    return const_cast<double*>(static_cast<const ValueCovariance&>(*this).Entry(i, j));
}

bool ValueCovariance::Kept(std::size_t i, std::size_t j) const
{
    return Entry(i, j) != nullptr;
}

double ValueCovariance::operator()(std::size_t i, std::size_t j) const
{
    const double* entry = Entry(i, j);
    return entry != nullptr ? *entry : std::numeric_limits<double>::quiet_NaN();
}

void ValueCovariance::Set(std::size_t i, std::size_t j, double value)
{
    if (double* entry = Entry(i, j)) {
        *entry = value;
        *Entry(j, i) = value;
    }
}

void ValueCovariance::Scale(double factor)
{
    for (double& v : sharedBlock_)
        v *= factor;
    for (std::vector<double>& block : localBlock_)
        for (double& v : block)
            v *= factor;
    for (std::vector<double>& block : crossBlock_)
        for (double& v : block)
            v *= factor;
}

void ValueCovariance::Fill(double value)
{
    std::fill(sharedBlock_.begin(), sharedBlock_.end(), value);
    for (std::vector<double>& block : localBlock_)
        std::fill(block.begin(), block.end(), value);
    for (std::vector<double>& block : crossBlock_)
        std::fill(block.begin(), block.end(), value);
}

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
    // An allocation that fails anywhere in the fit (the model's spectra and Jacobian, Ceres' matrices)
    // ends it with a message, not with the program.
    try {
        return Solve(layout, start, control);
    } catch (const std::bad_alloc&) {
        std::size_t points = 0;
        for (const SpectrumToFit& spectrum : layout.spectra)
            points += spectrum.frequencies.size();
        throw FitError("There is not enough memory for a fit of " + std::to_string(points) + " points and " +
                       std::to_string(start.size() + 2 * layout.spectra.size()) + " fitted values");
    }
}

} // namespace velq
