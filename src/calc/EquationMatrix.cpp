#include "calc/EquationMatrix.h"

#include "text/FloatingPointChecks.h"

namespace velq {

namespace {
using Extended = long double; // the x87 format: a 64-bit significand

// Writes one entry, computed in extended precision, rounded once; an overflow stops the assembly here.
inline void Set(BorderedMatrix& m, int row, int column, Extended value) { m[row][column] = StoreChecked(value); }
} // namespace

void ClearMatrices(BorderedMatrix& equation, BorderedMatrix& work)
{
    for (auto& row : equation)
        row.fill(0.0);
    for (auto& row : work)
        row.fill(0.0);
}

namespace {

// The quantities every block reads, widened once to the x87 format.
struct Rates {
    Extended PI, AJB, D; // D: the dipolar field DIPOLE
    Extended FA2, FB2, FAB, QA2, QB2, QAB, KEX, DVPI, TRACE, SCALE;
    Extended coupling; // PI AJB
};

Rates WidenRates(const SimulationParameters& p, const DerivedQuantities& d)
{
    return Rates{d.PI,  p.AJB,  p.DIPOLE, d.FA2,  d.FB2,        d.FAB,
                 d.QA2, d.QB2,  d.QAB,    d.KEX,  d.DVPI,       d.TraceWeight,
                 d.EquilibriumScale, Extended(d.PI) * p.AJB};
}

// Flip-flop part of the scalar coupling between the single-quantum coherences of one spin pair:
// what makes the AB system strongly coupled.
void SetScalarCouplingEntries(BorderedMatrix& m, const Rates& r)
{
    for (auto [i, j] : {std::pair{1, 2}, {2, 1}, {5, 6}, {6, 5}})
        Set(m, i, j, r.coupling);
    for (auto [i, j] : {std::pair{3, 4}, {4, 3}, {7, 8}, {8, 7}})
        Set(m, i, j, -r.coupling);
}

// Relaxation of the single-quantum coherences P12, P13, P24, P34 by the random fields (auto and
// cross terms), scalar relaxation of the second kind, the dipolar field, exchange and the
// spectrometer window. Symmetric; rows 1-4 carry +R on the real parts, rows 5-8 -R on the imaginary.
void SetCoherenceRelaxationEntries(BorderedMatrix& m, const Rates& r)
{
    const Extended D = r.D;
    const Extended R11 = r.KEX + r.FA2 + 2 * r.FB2 + r.QB2 + 17 * D / 4 + r.DVPI; // P12 and P34: B transitions
    const Extended R22 = r.KEX + 2 * r.FA2 + r.FB2 + r.QA2 + 17 * D / 4 + r.DVPI; // P13 and P24: A transitions
    const Extended R12 = r.FAB + 7 * D / 4 - r.KEX;
    const Extended R13 = 3 * D / 4 - r.FAB;
    const Extended R14 = 3 * D / 4 - r.FA2;
    const Extended R23 = 3 * D / 4 - r.FB2;
    const Extended R[5][5] = {{},
                              {0, R11, R12, R13, R14},
                              {0, R12, R22, R23, R13},
                              {0, R13, R23, R22, R12},
                              {0, R14, R13, R12, R11}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j) {
            Set(m, i, 4 + j, R[i][j]);
            Set(m, 4 + i, j, -R[i][j]);
        }
}

// The RF field couples each single-quantum coherence to the populations and to the double- and
// zero-quantum coherences of its levels: RFH = GAMA RFT / 4, the populations with twice that.
void SetRfFieldEntries(BorderedMatrix& m, const DerivedQuantities& d)
{
    const Extended RFH = Extended(d.GAMA) * d.RFT / 4;
    const Extended RFH2 = Extended(d.GAMA) * d.RFT / 2;
    struct RfEntry {
        int row, column;
        int sign; // +1, -1 for RFH; +2, -2 for 2 RFH
    };
    static constexpr RfEntry kRfEntries[] = {
        {1, 14, -1},  {1, 16, -1},  {2, 14, -1},  {2, 16, +1},  {3, 14, +1},  {3, 16, -1},  {4, 14, +1},
        {4, 16, +1},  {5, 9, -1},   {5, 10, +1},  {5, 13, -1},  {5, 15, +1},  {6, 9, -1},   {6, 11, +1},
        {6, 13, -1},  {6, 15, +1},  {7, 10, -1},  {7, 12, +1},  {7, 13, +1},  {7, 15, -1},  {8, 11, -1},
        {8, 12, +1},  {8, 13, +1},  {8, 15, -1},  {9, 1, +2},   {9, 2, +2},   {10, 1, -2},  {10, 3, +2},
        {11, 2, -2},  {11, 4, +2},  {12, 3, -2},  {12, 4, -2},  {13, 5, -1},  {13, 6, -1},  {13, 7, +1},
        {13, 8, +1},  {14, 1, -1},  {14, 2, -1},  {14, 3, +1},  {14, 4, +1},  {15, 5, -1},  {15, 6, +1},
        {15, 7, -1},  {15, 8, +1},  {16, 1, +1},  {16, 2, +1},  {16, 3, -1},  {16, 4, -1}};
    for (const RfEntry& e : kRfEntries) {
        const Extended magnitude = (e.sign == 2 || e.sign == -2) ? RFH2 : RFH;
        Set(m, e.row, e.column, e.sign > 0 ? magnitude : -magnitude);
    }
}

// Populations: transition rates of the random fields, the dipolar field and exchange, each entry with
// the trace weight subtracted, which adds P11 + P22 + P33 + P44 = 1 to every row (without it the four
// rows would be dependent); their coupling to the zero-quantum coherence P23; and the right-hand side,
// relaxation towards the equilibrium deviations -100, 0, 0, +100 of P11 to P44, less the trace weight.
void SetPopulationEntries(BorderedMatrix& m, const Rates& r)
{
    const Extended D = r.D, FA2 = r.FA2, FB2 = r.FB2, FAB = r.FAB, KEX = r.KEX, TRACE = r.TRACE;
    const Extended aa = -FA2 - FB2 - 9 * D / 2 - TRACE;  // P11 and P44
    const Extended bb = -KEX - FA2 - FB2 - 2 * D - TRACE; // P22 and P33
    const Extended ab = FB2 + 3 * D / 4 - TRACE;
    const Extended ac = FA2 + 3 * D / 4 - TRACE;
    const Extended ad = 3 * D - TRACE;
    const Extended bc = KEX + D / 2 - TRACE;
    const Extended population[5][5] = {
        {}, {0, aa, ab, ac, ad}, {0, ab, bb, bc, ac}, {0, ac, bc, bb, ab}, {0, ad, ac, ab, aa}};
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            Set(m, 8 + i, 8 + j, population[i][j]);

    const Extended zeroQuantum = 2 * FAB + 3 * D / 2;
    Set(m, 9, 15, zeroQuantum);
    Set(m, 10, 15, -2 * FAB - 3 * D / 2);
    Set(m, 11, 15, -2 * FAB - 3 * D / 2);
    Set(m, 12, 15, zeroQuantum);
    Set(m, 10, 16, -2 * r.PI * r.AJB);
    Set(m, 11, 16, +2 * r.PI * r.AJB);

    const Extended SCALE = r.SCALE;
    Set(m, 9, 17, (FA2 + FB2 + 15 * D / 2) * SCALE - TRACE);
    Set(m, 10, 17, (FA2 - FB2) * SCALE - TRACE);
    Set(m, 11, 17, (FB2 - FA2) * SCALE - TRACE);
    Set(m, 12, 17, (-FA2 - FB2 - 15 * D / 2) * SCALE - TRACE);
}

// Double-quantum coherence P14: its decay rate (the window counts twice).
void SetDoubleQuantumEntries(BorderedMatrix& m, const Rates& r)
{
    const Extended doubleQuantum = 2 * r.FA2 + 2 * r.FB2 + 2 * r.FAB + r.QA2 + r.QB2 + 2 * r.QAB + 9 * r.D / 2 +
                                   2 * r.DVPI;
    Set(m, 13, 14, -doubleQuantum);
    Set(m, 14, 13, doubleQuantum);
}

// Zero-quantum coherence P23: the flip-flop term of the coupling, its precession at the shift
// difference, its decay (the dipolar term differs between the two rows) and its coupling to the
// populations.
void SetZeroQuantumEntries(BorderedMatrix& m, const Rates& r, const DerivedQuantities& d)
{
    const Extended D = r.D, FA2 = r.FA2, FB2 = r.FB2, FAB = r.FAB, QA2 = r.QA2, QB2 = r.QB2, QAB = r.QAB;
    Set(m, 15, 10, r.coupling);
    Set(m, 15, 11, -r.coupling);
    const Extended shift = 2 * r.PI * Extended(d.NUB) - 2 * r.PI * Extended(d.NUA);
    Set(m, 15, 15, shift);
    Set(m, 16, 16, shift);
    Set(m, 15, 16, -(2 * FA2 + 2 * FB2 - 2 * FAB + QA2 + QB2 - 2 * QAB + 5 * D / 2));
    Set(m, 16, 15, 2 * FA2 + 2 * FB2 - 2 * FAB + QA2 + QB2 - 2 * QAB + 3 * D / 2);
    Set(m, 16, 9, -FAB - 3 * D / 4);
    Set(m, 16, 12, -FAB - 3 * D / 4);
    Set(m, 16, 10, FAB + 3 * D / 4);
    Set(m, 16, 11, FAB + 3 * D / 4);
}

} // namespace

void AssembleStaticEntries(const SimulationParameters& p, const DerivedQuantities& d, BorderedMatrix& m)
{
    ClearFloatingPointFlags();
    const Rates r = WidenRates(p, d);
    SetScalarCouplingEntries(m, r);
    SetCoherenceRelaxationEntries(m, r);
    SetRfFieldEntries(m, d);
    SetPopulationEntries(m, r);
    SetDoubleQuantumEntries(m, r);
    SetZeroQuantumEntries(m, r, d);
}

double SetFrequencyEntries(double frequency, const SimulationParameters& p, const DerivedQuantities& d,
                           BorderedMatrix& m)
{
    const Extended twoPi = 2 * Extended(d.PI);
    const double OMEGA = StoreChecked(twoPi * frequency);
    const Extended coupling = Extended(d.PI) * p.AJB;
    const Extended omegaA = twoPi * d.NUA;
    const Extended omegaB = twoPi * d.NUB;
    // Offsets from resonance of the four single-quantum transitions and of the double-quantum one:
    // each entry vanishes on its line (P12 at NUB + AJB/2, P13 at NUA + AJB/2, P24 at NUA - AJB/2,
    // P34 at NUB - AJB/2, P14 at (NUA + NUB)/2).
    const double p12 = static_cast<double>(OMEGA - coupling - omegaB);
    const double p13 = static_cast<double>(OMEGA - coupling - omegaA);
    const double p24 = static_cast<double>(OMEGA + coupling - omegaA);
    const double p34 = static_cast<double>(OMEGA + coupling - omegaB);
    const double p14 = static_cast<double>(2 * Extended(OMEGA) - omegaA - omegaB);
    m[1][1] = m[5][5] = p12;
    m[2][2] = m[6][6] = p13;
    m[3][3] = m[7][7] = p24;
    m[4][4] = m[8][8] = p34;
    m[13][13] = m[14][14] = p14;
    RaiseFloatingPointErrors();
    return OMEGA;
}

} // namespace velq
