// velq_eigen_peer: the largest sweep as a user would compute it with Eigen, as a program of its own,
// so that velq-batch's whole process can be compared with a whole process: the same bordered systems,
// set up by the model's own SetFrequencyEntries on the default fields with FMIN 0, FMAX 2500, FINC
// 0.1, each solved with Eigen's partial-pivoting LU in double precision on one core (M x = b for the
// 16 by 16 block, then d - c.x), and the same lines written to FOLDER/NMR.CSV.
//
//     velq_eigen_peer FOLDER
#include <Eigen/Dense>

#include <cstdio>
#include <memory>
#include <string>

#include "calc/DerivedQuantities.h"
#include "calc/EquationMatrix.h"
#include "calc/ObservationRow.h"
#include "input/Parameters.h"
#include "text/SpectrumLine.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: velq_eigen_peer FOLDER\n", stderr);
        return 2;
    }
    using L = long double;
    velq::FieldTexts texts = velq::DefaultFieldTexts('.');
    texts[velq::ParameterId::FMIN] = "0";
    texts[velq::ParameterId::FMAX] = "2500";
    texts[velq::ParameterId::FINC] = "0.1";
    velq::SimulationParameters parameters;
    velq::PlotSettings settings;
    velq::ReadParameterFields(parameters, settings, texts, '.');
    velq::DerivedQuantities d;
    velq::ComputeDerivedQuantities(parameters, d);
    auto A = std::make_unique<velq::BorderedMatrix>();
    auto work = std::make_unique<velq::BorderedMatrix>();
    velq::ClearMatrices(*A, *work);
    velq::AssembleStaticEntries(parameters, d, *A);
    velq::SetObservationRow(velq::CheckBoxStates{}, d, *A);
    const auto count = static_cast<long>((L(d.SweepEnd) - L(d.SweepStart)) / L(d.SweepStep)) + 1;

    std::FILE* csv = std::fopen((std::string(argv[1]) + "/NMR.CSV").c_str(), "wb");
    if (csv == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    Eigen::Matrix<double, 16, 16> M;
    Eigen::Matrix<double, 16, 1> b, c;
    const L twoPi = 2 * L(d.PI);
    double frequency = static_cast<double>(L(d.SweepStart) - d.SweepStep);
    for (long k = 0; k <= count; ++k) {
        frequency = static_cast<double>(L(frequency) + d.SweepStep);
        const double OMEGA = velq::SetFrequencyEntries(frequency, parameters, d, *A);
        const velq::BorderedMatrix& a = *A;
        for (int i = 1; i <= 16; ++i) {
            for (int j = 1; j <= 16; ++j)
                M(i - 1, j - 1) = a[i][j];
            b(i - 1) = a[i][17];
            c(i - 1) = a[17][i];
        }
        const Eigen::PartialPivLU<Eigen::Matrix<double, 16, 16>> lu(M);
        const double intensity = a[17][17] - c.dot(lu.solve(b));
        char line[velq::kSpectrumLineLength + 2];
        std::size_t length = velq::FormatSpectrumLineTo(line, static_cast<double>(L(OMEGA) / twoPi), intensity, '.');
        line[length++] = '\r';
        line[length++] = '\n';
        std::fwrite(line, 1, length, csv);
    }
    return std::fclose(csv) == 0 ? 0 : 1;
}
