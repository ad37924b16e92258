#include "gui/MainWindow.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>
#include <variant>
#include <vector>

#include "calc/Calculate.h"
#include "calc/DiagnosticFiles.h"
#include "files/ParameterSet.h"
#include "files/SpectrumExport.h"
#include "gui/Application.h"
#include "gui/FileDialogs.h"
#include "gui/PlotWindow.h"
#include "gui/PrintDialog.h"
#include "paint/PlotPainting.h"

namespace velq {

// The field handlers: which stored value each field feeds and on which events. A leave runs when
// the keyboard focus passes from the field to another control of this window, a change on every
// edit by the user. One routine, RunFieldHandler, serves every field.
enum FieldEvents : unsigned { kNoEvent = 0, kLeave = 1, kChange = 2 };

struct FieldHandler {
    const char* field;
    std::variant<ParameterId, SettingId, PlotTextId> value;
    unsigned events;
};

namespace {

using P = ParameterId;
using S = SettingId;

constexpr std::array<FieldHandler, 26> kFieldHandlers = {{
    {"FNORMt", P::FNORM, kLeave},
    {"WOt", P::WO, kLeave},
    {"AJBt", P::AJB, kLeave},
    {"DELTAt", P::DELTA, kLeave | kChange},
    {"FMINt", P::FMIN, kLeave},
    {"FMAXt", P::FMAX, kLeave},
    {"FINCt", P::FINC, kLeave},
    {"RFFt", P::RFF, kLeave},
    {"PHASEt", P::PHASE, kLeave},
    {"DVt", P::DV, kLeave},
    {"FAt", P::FA, kLeave},
    {"CORELt", P::COREL, kLeave},
    {"ASYMt", P::ASYM, kLeave},
    {"RTt", P::RT, kLeave},
    {"QAt", P::QA, kLeave},
    {"RJQt", P::RJQ, kLeave},
    {"DIPOLEt", P::DIPOLE, kLeave},
    {"PENSIZEt", S::PENSIZE, kLeave | kChange},
    {"FONTTITLEt", S::FONTTITLE, kChange},
    {"FONTAXISt", S::FONTAXIS, kChange},
    {"FONTSCALEt", S::FONTSCALE, kChange},
    {"XOFFSETt", S::XOFFSET, kNoEvent}, // read by Calculate only
    {"YOFFSETt", S::YOFFSET, kNoEvent},
    {"PltTitle", PlotTextId::Title, kChange},
    {"PltXlabel", PlotTextId::XLabel, kChange},
    {"PltYlabel", PlotTextId::YLabel, kChange},
}};

// ---- Layout -------------------------------------------------------------------------------------
//
// Positions and sizes are pixels of a 96 dpi screen. Qt places widgets in device-independent
// pixels and scales them, and the pixel-sized window font with them, by the screen's device pixel
// ratio, so the same numbers serve every screen.

enum class Page { H0, H1, HR, DM, General };
enum class Kind { Label, Field, CheckBox, Button, Panel };
enum class Colour { None, Lime, Yellow, Red, Aqua, Fuchsia, SkyBlue };

struct PageInfo {
    Page page;
    const char* name;
    const char* caption;
};

constexpr std::array<PageInfo, 5> kPages = {{
    {Page::H0, "TabSheetH0", "H0 + Instrumentation"},
    {Page::H1, "TabSheetH1", "H1"},
    {Page::HR, "TabSheetHR", "HR"},
    {Page::DM, "TabSheetDM", "Density Matrix"},
    {Page::General, "General", "Print/Plot Options"},
}};

struct ControlLayout {
    const char* name;
    Page page;
    Kind kind;
    int left, top, width, height;
    const char* caption; // labels, check boxes, buttons, the panel; a field shows the model's default text
    Colour colour;       // background; None keeps the window's colours
    int tabOrder;        // within its page; -1 for controls that take no focus
    const char* hint;    // tooltip, or nullptr
};

using enum Kind;
using enum Colour;

constexpr const char* kDMPanelCaption = "Set Imaginary parts of P12 + P13 + P24 + P34 for Absorption Mode Spectrum - "
                                        "or Real parts for the Dispersion Mode";

constexpr ControlLayout kControls[] = {
    // "H0 + Instrumentation"
    {"FNORMLabel", Page::H0, Label, 16, 8, 96, 13, "Normalisation Factor", Lime, -1, nullptr},
    {"WOLabel", Page::H0, Label, 288, 8, 84, 13, "Centre Frequency", Lime, -1, nullptr},
    {"AJBLabel", Page::H0, Label, 16, 64, 90, 13, "Scalar Coupling Hz", Yellow, -1, nullptr},
    {"DELTALabel", Page::H0, Label, 288, 64, 83, 13, "Chemical Shift Hz", Yellow, -1, nullptr},
    {"FMINLabel", Page::H0, Label, 16, 128, 89, 13, "Frequency Min. Hz", Lime, -1, nullptr},
    {"FMAXLabel", Page::H0, Label, 152, 128, 92, 13, "Frequency Max. Hz", Lime, -1, nullptr},
    {"FINCLabel", Page::H0, Label, 288, 128, 116, 13, "Frequency Increment Hz", Lime, -1, nullptr},
    {"FNORMt", Page::H0, Field, 16, 24, 121, 21, nullptr, None, 0, "Set > 1.0 for absolute values on spectrum plot"},
    {"WOt", Page::H0, Field, 288, 24, 121, 21, nullptr, None, 1, nullptr},
    {"AJBt", Page::H0, Field, 16, 80, 121, 21, nullptr, None, 2, nullptr},
    {"DELTAt", Page::H0, Field, 288, 80, 121, 21, nullptr, None, 3, nullptr},
    {"FMINt", Page::H0, Field, 16, 144, 121, 21, nullptr, None, 4, nullptr},
    {"FMAXt", Page::H0, Field, 152, 144, 121, 21, nullptr, None, 5, nullptr},
    {"FINCt", Page::H0, Field, 288, 144, 121, 21, nullptr, None, 6, nullptr},
    // Left to right Print, Calculate, Plot; in tab order Print, Plot, Calculate.
    {"PrintButton", Page::H0, Button, 32, 200, 75, 25, "Print", None, 7, nullptr},
    {"PlotButton", Page::H0, Button, 320, 200, 75, 25, "Plot", None, 8, nullptr},
    {"Calculate", Page::H0, Button, 176, 200, 75, 25, "Calculate", None, 9, nullptr},

    // "H1"
    {"RFFLabel", Page::H1, Label, 16, 48, 55, 13, "RF Field nT", Red, -1, nullptr},
    {"PHASELabel", Page::H1, Label, 152, 48, 90, 13, "Dispersion Mode %", Yellow, -1, nullptr},
    {"DVLabel", Page::H1, Label, 288, 48, 115, 13, "Spectromter Window Hz", Lime, -1, nullptr},
    {"RFFt", Page::H1, Field, 16, 64, 121, 21, nullptr, None, 0, "Typical range 0.1 to 100.0"},
    {"PHASEt", Page::H1, Field, 152, 64, 121, 21, nullptr, None, 1, nullptr},
    {"DVt", Page::H1, Field, 288, 64, 121, 21, nullptr, None, 2, nullptr},
    {"DensityMatrixSelect", Page::H1, CheckBox, 16, 144, 257, 17, "Select observed magnetisation by Density Matrix ",
     Yellow, 3, "Set to activate Density Matrix Tab elements"},

    // "HR"
    {"FALabel", Page::HR, Label, 16, 40, 90, 13, "Random Field at  A", Lime, -1, nullptr},
    {"CORELLabel", Page::HR, Label, 16, 88, 92, 13, "Correlation ( 0 to 1 )", Lime, -1, nullptr},
    {"ASYMLabel", Page::HR, Label, 16, 136, 50, 13, "Asymmetry", Lime, -1, nullptr},
    {"QALabel", Page::HR, Label, 256, 96, 86, 13, "Scalar 2 Field at A", Aqua, -1, nullptr},
    {"RJQLabel", Page::HR, Label, 256, 144, 105, 13, "Scalar  Coupling Ratio", Aqua, -1, nullptr},
    {"RTLabel", Page::HR, Label, 256, 40, 109, 13, "Exchange Mean Life s.", Yellow, -1, nullptr},
    {"DipoleLabel", Page::HR, Label, 16, 192, 61, 13, " Dipolar Field", Red, -1, nullptr},
    {"FAt", Page::HR, Field, 16, 56, 121, 21, nullptr, None, 0, nullptr},
    {"CORELt", Page::HR, Field, 16, 104, 121, 21, nullptr, None, 1, nullptr},
    {"ASYMt", Page::HR, Field, 16, 152, 121, 21, nullptr, None, 2, nullptr},
    {"QAt", Page::HR, Field, 256, 112, 121, 21, nullptr, None, 3,
     "Scalar coupling to rapidly relaxing quadrupolar nucleus"},
    {"RJQt", Page::HR, Field, 256, 160, 121, 21, nullptr, None, 4, nullptr},
    {"RTt", Page::HR, Field, 256, 56, 121, 21, nullptr, None, 5, "AB to BA Chemical exchange"},
    {"DIPOLEt", Page::HR, Field, 16, 208, 121, 21, nullptr, None, 6, nullptr},

    // "Density Matrix": the four levels as a diamond, P44 at the top, P11 at the bottom, P22 left,
    // P33 right, each coherence between the two levels it connects. The box names are the model's
    // component names followed by "CheckBox".
    {"P11CheckBox", Page::DM, CheckBox, 160, 192, 41, 17, "P11", Red, 0, nullptr},
    {"P22CheckBox", Page::DM, CheckBox, 8, 96, 41, 17, "P22", Red, 1, nullptr},
    {"P33CheckBox", Page::DM, CheckBox, 312, 96, 41, 17, "P33", Red, 2, nullptr},
    {"P44CheckBox", Page::DM, CheckBox, 160, 24, 41, 17, "P44", Red, 3, nullptr},
    {"P12ImCheckBox", Page::DM, CheckBox, 40, 144, 57, 17, "P12 Im", Yellow, 4, nullptr},
    // Only 9 pixels high: its bottom row lies under the top row of P13ReCheckBox.
    {"P13ImCheckBox", Page::DM, CheckBox, 264, 152, 57, 9, "P13 Im", Yellow, 5, nullptr},
    {"P24ImCheckBox", Page::DM, CheckBox, 40, 48, 57, 17, "P24 Im", Yellow, 6, nullptr},
    {"P34ImCheckBox", Page::DM, CheckBox, 264, 40, 57, 17, "P34 Im", Yellow, 7, nullptr},
    {"P12ReCheckBox", Page::DM, CheckBox, 40, 160, 57, 17, "P12 Re", Yellow, 8, nullptr},
    {"P13ReCheckBox", Page::DM, CheckBox, 264, 160, 57, 17, "P13 Re", Yellow, 9, nullptr},
    {"P24ReCheckBox", Page::DM, CheckBox, 40, 64, 57, 17, "P24 Re", Yellow, 10, nullptr},
    {"P34ReCheckBox", Page::DM, CheckBox, 264, 56, 57, 17, "P34 Re", Yellow, 11, nullptr},
    {"P14ImCheckBox", Page::DM, CheckBox, 160, 80, 57, 17, "P14 Im", Fuchsia, 12, nullptr},
    {"P14ReCheckBox", Page::DM, CheckBox, 160, 120, 57, 17, "P14 Re", Fuchsia, 13, nullptr},
    {"P23ImCheckBox", Page::DM, CheckBox, 104, 96, 57, 17, "P23 Im", Lime, 14, nullptr},
    {"P23ReCheckBox", Page::DM, CheckBox, 200, 96, 57, 17, "P23 Re", Lime, 15, nullptr},
    // A raised panel takes no focus; its one-line caption is centred and cut at the panel's edges.
    {"DMPanel", Page::DM, Panel, 0, 216, 553, 41, kDMPanelCaption, None, -1, nullptr},

    // "Print/Plot Options". "X axis % offset" stands above YOFFSETt and "Y axis % offset" above
    // XOFFSETt: each caption names the axis that its field moves.
    {"Label1", Page::General, Label, 360, 40, 92, 13, "Pen size for plotting", None, -1, nullptr},
    {"Label2", Page::General, Label, 192, 40, 76, 13, "Font size for title", None, -1, nullptr},
    {"Label3", Page::General, Label, 192, 96, 108, 13, "Font size for axis labels", None, -1, nullptr},
    {"Label4", Page::General, Label, 368, 96, 106, 13, "Font size for axis scale", None, -1, nullptr},
    {"Label5", Page::General, Label, 360, 144, 88, 13, "Normalise Intensity", None, -1, nullptr},
    {"Label6", Page::General, Label, 32, 237, 68, 13, "X axis % offset", None, -1, nullptr},
    {"Label7", Page::General, Label, 232, 237, 68, 13, "Y axis % offset", None, -1, nullptr},
    {"PltTitle", Page::General, Field, 24, 32, 121, 21, nullptr, SkyBlue, 0, nullptr},
    {"PltXlabel", Page::General, Field, 24, 88, 121, 21, nullptr, Yellow, 1, nullptr},
    {"PltYlabel", Page::General, Field, 24, 144, 121, 21, nullptr, Yellow, 2, nullptr},
    {"PrintParamsCheckBox", Page::General, CheckBox, 32, 200, 177, 17, "Print Spectrum Parameters", None, 3, nullptr},
    // Its hint names the diagnostic folder of this platform and is set with that folder.
    {"SpecDumpCheckBox", Page::General, CheckBox, 232, 200, 153, 17, "Output Spectrum to csv file", None, 4, nullptr},
    {"PENSIZEt", Page::General, Field, 336, 32, 17, 21, nullptr, Lime, 5, nullptr},
    {"FONTTITLEt", Page::General, Field, 160, 32, 25, 21, nullptr, SkyBlue, 6, nullptr},
    {"FONTAXISt", Page::General, Field, 160, 88, 25, 21, nullptr, Yellow, 7, nullptr},
    {"FONTSCALEt", Page::General, Field, 336, 88, 25, 21, nullptr, Aqua, 8, nullptr},
    {"NormaliseCheckBox", Page::General, CheckBox, 336, 144, 17, 17, "", Red, 9, nullptr},
    {"YOFFSETt", Page::General, Field, 32, 256, 121, 21, nullptr, None, 10, nullptr},
    {"XOFFSETt", Page::General, Field, 232, 256, 121, 21, nullptr, None, 11, nullptr},
};

constexpr const char* kWindowCaption = "VELQ NMR 2 Spin ";
constexpr int kWindowLeft = 193, kWindowTop = 111;
constexpr int kClientWidth = 578, kClientHeight = 392;
constexpr int kPageControlWidth = 561, kPageControlHeight = 329;

QColor ToQColor(Colour colour)
{
    switch (colour) {
    case Colour::Lime:
        return QColor(0, 255, 0);
    case Colour::Yellow:
        return QColor(255, 255, 0);
    case Colour::Red:
        return QColor(255, 0, 0);
    case Colour::Aqua:
        return QColor(0, 255, 255);
    case Colour::Fuchsia:
        return QColor(255, 0, 255);
    case Colour::SkyBlue:
        return QColor(166, 202, 240);
    case Colour::None:
        break;
    }
    return QColor();
}

// A coloured control: the colour fills the label or box rectangle, or the inside of a field; its
// text stays black whatever the desktop's colour scheme, so that it reads on the bright colours.
void PaintBackground(QWidget& widget, Colour colour, Kind kind)
{
    QPalette palette = widget.palette();
    const QColor background = ToQColor(colour);
    if (kind == Kind::Field) {
        palette.setColor(QPalette::Base, background);
    } else {
        // Labels fill with the Window role, buttons and check boxes with the Button role.
        palette.setColor(QPalette::Window, background);
        palette.setColor(QPalette::Button, background);
        widget.setAutoFillBackground(true);
    }
    palette.setColor(QPalette::WindowText, Qt::black);
    palette.setColor(QPalette::Text, Qt::black);
    widget.setPalette(palette);
}

// The layout was drawn for 8-point MS Sans Serif (11 pixels high), which Linux desktops lack. A
// Helvetica-metric sans font takes its place, at the largest whole pixel size at which every label
// caption still fits the width the layout gives it, so no caption runs into its neighbour.
QFont WindowFont()
{
    QFont font;
    font.setFamilies({"Nimbus Sans", "Liberation Sans", "Arial", "Helvetica"});
    font.setStyleHint(QFont::SansSerif);
    constexpr int kLayoutPixels = 11;
    constexpr int kSmallestPixels = 8;
    for (int pixels = kLayoutPixels; pixels > kSmallestPixels; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        const bool fits = std::all_of(std::begin(kControls), std::end(kControls), [&](const ControlLayout& c) {
            return c.kind != Kind::Label || metrics.horizontalAdvance(QString::fromLatin1(c.caption)) <= c.width;
        });
        if (fits)
            return font;
    }
    font.setPixelSize(kSmallestPixels);
    return font;
}

// "VELQ version 1.4".
std::string VersionLine()
{
    return std::string(kApplicationName) + " version " + kApplicationVersion;
}

// Lines separated by CR LF, as the information box shows them; no line break after the last.
std::string JoinLines(std::initializer_list<const char*> lines)
{
    std::string text;
    bool first = true;
    for (const char* line : lines) {
        if (!first)
            text += "\r\n";
        text += line;
        first = false;
    }
    return text;
}

// Leave is the focus passing to another control of this window: not the window losing the focus
// to a box or another program, nor a menu opening.
bool IsLeave(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

} // namespace

MainWindow::MainWindow(StoredInputs& inputs, CalculationState& calc, char decimalSeparator, HandlerGuard& guard,
                       QWidget* parent)
    : QMainWindow(parent), inputs_(inputs), calc_(calc), separator_(decimalSeparator), guard_(guard),
      ownPrintDialog_(std::make_unique<SystemPrintDialog>()), PrintDialog1(ownPrintDialog_.get()),
      ownFileDialogs_(std::make_unique<SystemFileDialogs>()), fileDialogs_(ownFileDialogs_.get())
{
    UpdateTitle();
    setWindowIcon(QIcon(QString::fromLatin1(kIconResource)));
    setFont(WindowFont());
    BuildMenu();
    BuildControls();
    ApplyFieldTexts(DefaultFieldTexts(separator_));
    ApplyCheckBoxStates(CheckBoxStates{});
    SetDiagnosticFolder(kDiagnosticFolder);
    ConnectFieldHandlers(); // after the default texts, so building the window runs no handler

    Control<QTabWidget>("PageControl1")->setCurrentIndex(0);
    Control<QLineEdit>("FNORMt")->setFocus();
    move(kWindowLeft, kWindowTop);
    // The client area is the part below the menu bar.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
}

MainWindow::~MainWindow() = default;

void MainWindow::BuildMenu()
{
    struct MenuItem {
        const char* menuName;
        const char* menuCaption;
        const char* itemName;
        const char* itemCaption;
        void (MainWindow::*handler)();
        QKeySequence::StandardKey shortcut;
    };
    // The parameter files take the standard shortcuts; the other items have none, and no caption
    // carries a mnemonic. A null item name is a separator.
    const MenuItem kMenu[] = {
        {"File1", "File", "OpenParameters1", "Open Parameters\u2026", &MainWindow::OpenParametersClick,
         QKeySequence::Open},
        {"File1", "File", "SaveParameters1", "Save Parameters\u2026", &MainWindow::SaveParametersClick,
         QKeySequence::Save},
        {"File1", "File", "SaveParametersAs1", "Save Parameters As\u2026", &MainWindow::SaveParametersAsClick,
         QKeySequence::SaveAs},
        {"File1", "File", nullptr, nullptr, nullptr, QKeySequence::UnknownKey},
        {"File1", "File", "ExportSpectrum1", "Export Spectrum\u2026", &MainWindow::ExportSpectrumClick,
         QKeySequence::UnknownKey},
        {"File1", "File", "Compare1", "Compare with Measured Spectrum\u2026", &MainWindow::CompareClick,
         QKeySequence::UnknownKey},
        {"File1", "File", nullptr, nullptr, nullptr, QKeySequence::UnknownKey},
        {"File1", "File", "Exit1", "Exit", &MainWindow::Exit1Click, QKeySequence::UnknownKey},
        {"Help1", "Help", "About1", "About", &MainWindow::About1Click, QKeySequence::UnknownKey},
        {"Help1", "Help", "Help2", "Help", &MainWindow::Help2Click, QKeySequence::UnknownKey},
        {"Help1", "Help", "Guide1", "How to Use VELQ", &MainWindow::GuideClick, QKeySequence::UnknownKey},
    };
    for (const MenuItem& item : kMenu) {
        QMenu* menu = menuBar()->findChild<QMenu*>(QString::fromLatin1(item.menuName));
        if (!menu) {
            menu = menuBar()->addMenu(QString::fromLatin1(item.menuCaption));
            menu->setObjectName(QString::fromLatin1(item.menuName));
        }
        if (!item.itemName) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.itemCaption));
        action->setObjectName(QString::fromLatin1(item.itemName));
        if (item.shortcut != QKeySequence::UnknownKey) {
            // Some platforms bind no key to Save As; Ctrl+Shift+S is what their users expect.
            const QList<QKeySequence> keys = QKeySequence::keyBindings(item.shortcut);
            action->setShortcuts(!keys.isEmpty() || item.shortcut != QKeySequence::SaveAs
                                     ? keys
                                     : QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)});
        }
        connect(action, &QAction::triggered, this, item.handler);
    }
}

void MainWindow::BuildControls()
{
    auto* client = new QWidget(this);
    client->setObjectName("ClientArea");
    setCentralWidget(client);

    auto* pageControl = new QTabWidget(client);
    pageControl->setObjectName("PageControl1");
    pageControl->setGeometry(0, 0, kPageControlWidth, kPageControlHeight);

    std::array<QWidget*, kPages.size()> pages{};
    for (const PageInfo& info : kPages) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(info.name));
        pageControl->addTab(page, QString::fromLatin1(info.caption));
        pages[static_cast<int>(info.page)] = page;
    }

    std::array<std::vector<std::pair<int, QWidget*>>, kPages.size()> tabChains;
    for (const ControlLayout& c : kControls) {
        QWidget* page = pages[static_cast<int>(c.page)];
        const QString caption = QString::fromLatin1(c.caption ? c.caption : "");
        QWidget* widget = nullptr;
        switch (c.kind) {
        case Kind::Label: {
            auto* label = new QLabel(caption, page);
            label->setTextFormat(Qt::PlainText);
            widget = label;
            break;
        }
        case Kind::Panel: {
            auto* panel = new QLabel(caption, page);
            panel->setTextFormat(Qt::PlainText);
            panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
            panel->setAlignment(Qt::AlignCenter);
            widget = panel;
            break;
        }
        case Kind::Field:
            widget = new QLineEdit(page);
            break;
        case Kind::CheckBox:
            widget = new QCheckBox(caption, page);
            break;
        case Kind::Button:
            widget = new QPushButton(caption, page);
            break;
        }
        widget->setObjectName(QString::fromLatin1(c.name));
        widget->setGeometry(c.left, c.top, c.width, c.height);
        // A label is just large enough for its caption in the window font.
        if (c.kind == Kind::Label)
            widget->resize(widget->sizeHint());
        if (c.colour != Colour::None)
            PaintBackground(*widget, c.colour, c.kind);
        if (c.hint)
            widget->setToolTip(QString::fromLatin1(c.hint));
        if (c.tabOrder >= 0)
            tabChains[static_cast<int>(c.page)].emplace_back(c.tabOrder, widget);
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->installEventFilter(this);
    }
    for (auto& chain : tabChains) {
        std::sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 1; i < chain.size(); ++i)
            setTabOrder(chain[i - 1].second, chain[i].second);
    }

    connect(Control<QPushButton>("Calculate"), &QPushButton::clicked, this, &MainWindow::CalculateClick);
    connect(Control<QPushButton>("PlotButton"), &QPushButton::clicked, this, &MainWindow::PlotButtonClick);
    connect(Control<QPushButton>("PrintButton"), &QPushButton::clicked, this, &MainWindow::PrintButtonClick);
    connect(Control<QCheckBox>("SpecDumpCheckBox"), &QCheckBox::clicked, this, &MainWindow::SpecDumpCheckBoxClick);
}

void MainWindow::ConnectFieldHandlers()
{
    for (const FieldHandler& handler : kFieldHandlers) {
        QLineEdit* field = Control<QLineEdit>(handler.field);
        if (handler.events & kChange) {
            // textEdited: the user's edits only, never a text set by the program.
            connect(field, &QLineEdit::textEdited, this, [this, &handler, field] {
                if (!guard_.Running())
                    RunFieldHandler(handler, *field);
            });
        }
        if (handler.events & kLeave) {
            leaveHandlers_.insert(field, &handler);
            field->installEventFilter(this);
        }
        // Any edit by the user makes the inputs differ from the last saved parameter set.
        connect(field, &QLineEdit::textEdited, this, [this] { SetModified(true); });
    }
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::clicked, this, [this] {
            SetModified(true);
            emit InputsChanged();
        });
}

void MainWindow::SetModified(bool modified)
{
    if (modified == modified_)
        return;
    modified_ = modified;
    UpdateTitle();
}

// The design's caption, then the parameter file's name once there is one; the modified mark shows
// while the inputs differ from that file.
void MainWindow::UpdateTitle()
{
    QString title = QString::fromLatin1(kWindowCaption);
    if (!parameterFile_.empty())
        title += QFileInfo(QString::fromStdString(parameterFile_)).fileName();
    if (modified_)
        title += QLatin1String("[*]");
    setWindowTitle(title);
    setWindowModified(modified_);
}

void MainWindow::EnterParameterTexts(const std::vector<std::pair<ParameterId, std::string>>& texts)
{
    for (const auto& [id, text] : texts)
        for (const FieldHandler& handler : kFieldHandlers)
            if (const auto* parameter = std::get_if<ParameterId>(&handler.value); parameter && *parameter == id) {
                QLineEdit* field = Control<QLineEdit>(handler.field);
                field->setText(QString::fromStdString(text));
                SetModified(true);
                RunFieldHandler(handler, *field);
            }
}

void MainWindow::ApplyInputs(const FieldTexts& texts, const std::array<std::string, 3>& plotTexts,
                             const CheckBoxStates& boxes)
{
    // setText and setChecked are not the user's edits and clicks: no handler and no box's message
    // runs while the window takes the values.
    SetFieldTexts(texts, plotTexts);
    ApplyCheckBoxStates(boxes);
    // Then every field's handler once, as typing would have run it; the fields without a handler
    // (the offsets) are read by the next Calculate, as typed ones are.
    for (const FieldHandler& handler : kFieldHandlers)
        if (handler.events != kNoEvent)
            RunFieldHandler(handler, *Control<QLineEdit>(handler.field));
    emit InputsChanged();
}

std::array<std::string, 3> MainWindow::CurrentPlotFieldTexts() const
{
    std::array<std::string, 3> texts;
    for (const FieldHandler& handler : kFieldHandlers)
        if (const auto* id = std::get_if<PlotTextId>(&handler.value))
            texts[static_cast<int>(*id)] = Control<QLineEdit>(handler.field)->text().toStdString();
    return texts;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        if (const FieldHandler* handler = leaveHandlers_.value(watched))
            FieldLeft(*handler, *static_cast<QLineEdit*>(watched), static_cast<QFocusEvent*>(event)->reason());
    } else if (event->type() == QEvent::MouseButtonPress && dropPendingPress_ &&
               qobject_cast<QAbstractButton*>(watched)) {
        dropPendingPress_ = false;
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::FieldLeft(const FieldHandler& handler, const QLineEdit& field, Qt::FocusReason reason)
{
    // While a handler runs or its box is up, focus moves only because a box appeared or closed.
    if (!IsLeave(reason) || guard_.Running())
        return;
    const bool stored = RunFieldHandler(handler, field);
    if (!stored && reason == Qt::MouseFocusReason) {
        // The press that moved the focus is delivered after this handler returns; a failed leave
        // refuses the click, so that press is dropped. Anything else clears the mark.
        dropPendingPress_ = true;
        QTimer::singleShot(0, this, [this] { dropPendingPress_ = false; });
    }
}

bool MainWindow::RunFieldHandler(const FieldHandler& handler, const QLineEdit& field)
{
    const bool stored = guard_.Run([&] {
        const std::string text = field.text().toStdString();
        std::visit(
            [&](auto id) {
                using Id = decltype(id);
                if constexpr (std::is_same_v<Id, ParameterId>)
                    StoreParameterFromField(inputs_.parameters, id, text, separator_);
                else if constexpr (std::is_same_v<Id, SettingId>)
                    StoreSettingFromField(inputs_.plotSettings, id, text);
                else
                    CopyPlotText(inputs_.plotSettings, id, text);
            },
            handler.value);
    });
    if (stored)
        emit InputsChanged();
    return stored;
}

template <class Widget> Widget* MainWindow::Control(const char* name) const
{
    Widget* widget = findChild<Widget*>(QString::fromLatin1(name));
    assert(widget && "every control of the tables exists");
    return widget;
}

FieldTexts MainWindow::CurrentFieldTexts() const
{
    FieldTexts texts;
    for (const FieldHandler& handler : kFieldHandlers) {
        const std::string text = Control<QLineEdit>(handler.field)->text().toStdString();
        if (const auto* id = std::get_if<ParameterId>(&handler.value))
            texts[*id] = text;
        else if (const auto* setting = std::get_if<SettingId>(&handler.value))
            texts[*setting] = text;
    }
    return texts;
}

void MainWindow::ApplyFieldTexts(const FieldTexts& texts)
{
    std::array<std::string, 3> plotTexts;
    for (const PlotTextInfo& info : kPlotTextTable)
        plotTexts[static_cast<int>(info.id)] = info.defaultText;
    SetFieldTexts(texts, plotTexts);
}

void MainWindow::SetFieldTexts(const FieldTexts& texts, const std::array<std::string, 3>& plotTexts)
{
    for (const FieldHandler& handler : kFieldHandlers) {
        std::string text;
        if (const auto* id = std::get_if<ParameterId>(&handler.value))
            text = texts[*id];
        else if (const auto* setting = std::get_if<SettingId>(&handler.value))
            text = texts[*setting];
        else
            text = plotTexts[static_cast<int>(std::get<PlotTextId>(handler.value))];
        Control<QLineEdit>(handler.field)->setText(QString::fromStdString(text));
    }
}

namespace {

QString DensityBoxName(int index)
{
    return QString::fromLatin1(kDensityComponentNames[index]) + QLatin1String("CheckBox");
}

} // namespace

CheckBoxStates MainWindow::CurrentCheckBoxStates() const
{
    CheckBoxStates boxes;
    boxes.densityMatrixSelect = Control<QCheckBox>("DensityMatrixSelect")->isChecked();
    for (int i = 0; i < kDensityComponentCount; ++i)
        boxes.density[i] = findChild<QCheckBox*>(DensityBoxName(i))->isChecked();
    boxes.specDump = Control<QCheckBox>("SpecDumpCheckBox")->isChecked();
    boxes.printParams = Control<QCheckBox>("PrintParamsCheckBox")->isChecked();
    boxes.normalise = Control<QCheckBox>("NormaliseCheckBox")->isChecked();
    return boxes;
}

void MainWindow::ApplyCheckBoxStates(const CheckBoxStates& boxes)
{
    Control<QCheckBox>("DensityMatrixSelect")->setChecked(boxes.densityMatrixSelect);
    for (int i = 0; i < kDensityComponentCount; ++i)
        findChild<QCheckBox*>(DensityBoxName(i))->setChecked(boxes.density[i]);
    Control<QCheckBox>("SpecDumpCheckBox")->setChecked(boxes.specDump);
    Control<QCheckBox>("PrintParamsCheckBox")->setChecked(boxes.printParams);
    Control<QCheckBox>("NormaliseCheckBox")->setChecked(boxes.normalise);
}

void MainWindow::SetDiagnosticFolder(const std::string& folder)
{
    diagnosticFolder_ = folder;
    Control<QCheckBox>("SpecDumpCheckBox")->setToolTip(QString::fromStdString("To " + folder));
}

// ---- Commands -----------------------------------------------------------------------------------

void MainWindow::CalculateClick()
{
    guard_.Run([this] {
        const FieldTexts texts = CurrentFieldTexts();
        try {
            Calculate(inputs_, calc_, texts, CurrentCheckBoxStates(),
                      CalculateContext{guard_.Boxes(), diagnosticFolder_, separator_});
        } catch (const FileError&) {
            throw;
        } catch (const VelqError&) {
            // Stopped by a field it could not read: the user sees which, and types there next.
            if (const auto unreadable = FirstUnreadableField(texts, separator_))
                ShowField(unreadable->name);
            throw;
        }
    });
}

void MainWindow::ShowField(const char* name)
{
    QLineEdit* field = Control<QLineEdit>((std::string(name) + "t").c_str());
    Control<QTabWidget>("PageControl1")->setCurrentWidget(field->parentWidget());
    field->setFocus(Qt::OtherFocusReason);
}

namespace {
constexpr const char* kDoCalculateFirst = "Do CALCULATE first";
} // namespace

// The plot window shows the last computed spectrum; the normalise choice is taken now and holds
// until the next Plot, so ticking the box while the window is open changes nothing in it.
void MainWindow::PlotButtonClick()
{
    guard_.Run([this] {
        if (!calc_.CalculationDone) {
            guard_.Boxes().ShowInformation(kDoCalculateFirst);
            return;
        }
        const bool normalise = Control<QCheckBox>("NormaliseCheckBox")->isChecked();
        if (plotWindow_)
            plotWindow_->ShowModal(normalise);
    });
}

// The printer is chosen first, so without a calculation the user picks one before being told.
void MainWindow::PrintButtonClick()
{
    guard_.Run([this] {
        QPrinter* printer = PrintDialog1->ChoosePrinter(this);
        if (!printer)
            return;
        if (!calc_.CalculationDone) {
            guard_.Boxes().ShowInformation(kDoCalculateFirst);
            return;
        }
        const CheckBoxStates boxes = CurrentCheckBoxStates();
        PrintSpectrumPage(*printer, PlotSource{calc_, inputs_.parameters, inputs_.plotSettings, separator_},
                          boxes.normalise, boxes.printParams);
    });
}

void MainWindow::SpecDumpCheckBoxClick(bool checked)
{
    if (checked)
        guard_.Run([this] { guard_.Boxes().ShowInformation(OutputFolderWarning()); });
}

std::string MainWindow::OutputFolderWarning() const
{
    // The program never creates the folder; two blanks before the hyphen.
    return "Output to " + diagnosticFolder_ + "/NMR.CSV  - " + diagnosticFolder_ + " must already exist";
}

// ---- Parameter sets, export, compare ----------------------------------------------------------------

namespace {
constexpr const char* kParameterSetFilter = "VELQ parameter sets (*.velq);;All files (*)";
constexpr const char* kParameterSetSuffix = ".velq";
} // namespace

// The set is read whole, and its numbers checked as Calculate will read them, before anything in
// the window changes, so a bad file changes nothing.
void MainWindow::OpenParametersClick()
{
    guard_.Run([this] {
        if (!MaybeSave(Leaving::ForAnotherSet))
            return;
        const auto file = fileDialogs_->ChooseFileToOpen(this, "Open Parameters", kParameterSetFilter);
        if (!file)
            return;
        const ParameterSet set = ReadParameterSet(*file, separator_);
        CheckParameterSetValues(set, set.texts, *file);
        ApplyInputs(set.texts, set.plotTexts, set.boxes);
        SetCurrentFile(*file);
    });
}

void MainWindow::SaveParametersClick()
{
    guard_.Run([this] { SaveParameters(); });
}

void MainWindow::SaveParametersAsClick()
{
    guard_.Run([this] { SaveParametersAs(); });
}

bool MainWindow::SaveParameters()
{
    if (parameterFile_.empty())
        return SaveParametersAs();
    return SaveParametersTo(parameterFile_);
}

bool MainWindow::SaveParametersAs()
{
    RefuseUnreadableField("Not saved");
    const std::string suggestion =
        parameterFile_.empty() ? std::string("parameters") + kParameterSetSuffix : parameterFile_;
    const auto file = fileDialogs_->ChooseFileToSave(this, "Save Parameters As", suggestion, kParameterSetFilter);
    return file && SaveParametersTo(*file);
}

// A text Calculate refuses was refused by its field's handler too, which kept the previous value:
// saved, it would give another spectrum than the one the window computes, or none.
bool MainWindow::SaveParametersTo(const std::string& file)
{
    RefuseUnreadableField("Not saved");
    ParameterSet set;
    set.texts = CurrentFieldTexts();
    set.plotTexts = CurrentPlotFieldTexts();
    set.boxes = CurrentCheckBoxStates();
    set.decimalSeparator = separator_;
    WriteParameterSet(file, set);
    SetCurrentFile(file);
    return true;
}

void MainWindow::RefuseUnreadableField(const std::string& command)
{
    const auto unreadable = FirstUnreadableField(CurrentFieldTexts(), separator_);
    if (!unreadable)
        return;
    ShowField(unreadable->name);
    throw VelqError(command + ": " + unreadable->name + ": " + unreadable->fault);
}

void MainWindow::SetCurrentFile(const std::string& file)
{
    parameterFile_ = file;
    modified_ = false;
    UpdateTitle();
}

bool MainWindow::MayReplaceSeries()
{
    return MaybeSave(Leaving::ForAnotherSeries);
}

bool MainWindow::MaybeSave(Leaving leaving)
{
    // Another study on the Series page takes nothing from this window's fields.
    const bool parameters = modified_ && leaving != Leaving::ForAnotherSeries;
    const bool fitRunning = leaving == Leaving::Program && companion_ && companion_->AnyFitRunning();
    const bool series = companion_ && companion_->SeriesModified();
    if (!parameters && !series && !fitRunning)
        return true;
    std::string question = fitRunning ? "A fit is running in the Compare and Fit window; closing ends it.\n" : "";
    if (!parameters && !series)
        return guard_.Boxes().AskYesNo(question + "Close anyway?");
    if (parameters)
        question += "The parameters have been changed.\n";
    if (series)
        question += "The series study on the Series page of the Compare and Fit window has not been saved.\n";
    question += parameters && series ? "Save both before " : parameters ? "Save them before " : "Save it before ";
    switch (leaving) {
    case Leaving::Program:
        question += "closing?";
        break;
    case Leaving::ForAnotherSet:
        question += "opening others?";
        break;
    case Leaving::ForAnotherSeries:
        question += "opening another?";
        break;
    }
    switch (guard_.Boxes().AskToSave(question)) {
    case SaveAnswer::Save:
        // Each with its own dialog; a cancelled one keeps everything where it is.
        return (!parameters || SaveParameters()) && (!series || companion_->SaveSeries());
    case SaveAnswer::Discard:
        return true;
    case SaveAnswer::Cancel:
        break;
    }
    return false;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    bool mayClose = false;
    guard_.Run([&] { mayClose = MaybeSave(Leaving::Program); });
    event->setAccepted(mayClose);
}

QList<QAction*> MainWindow::ParameterFileActions() const
{
    QList<QAction*> actions;
    for (const char* name : {"OpenParameters1", "SaveParameters1", "SaveParametersAs1"})
        actions << Control<QAction>(name);
    return actions;
}

void MainWindow::ExportSpectrumClick()
{
    guard_.Run([this] {
        if (!calc_.CalculationDone) {
            guard_.Boxes().ShowInformation("Do CALCULATE first");
            return;
        }
        const auto file = fileDialogs_->ChooseFileToSave(this, "Export Spectrum", "spectrum.jdx",
                                                         "JCAMP-DX (*.jdx *.dx);;Comma-separated values (*.csv)");
        if (!file)
            return;
        // A spectrum made to compare with the measured one carries its spectrometer scale, so that
        // other programs lay the two over each other.
        ExportSpectrum(*file, calc_, inputs_.parameters, inputs_.plotSettings.TitleText,
                       companion_ ? companion_->MeasuredScale() : std::nullopt);
    });
}

void MainWindow::CompareClick()
{
    guard_.Run([this] {
        if (companion_)
            companion_->ShowCompanion();
    });
}

void MainWindow::About1Click()
{
    guard_.Run([this] { guard_.Boxes().ShowInformation(AboutText()); });
}

void MainWindow::Help2Click()
{
    guard_.Run([this] { guard_.Boxes().ShowInformation(HelpText()); });
}

void MainWindow::GuideClick()
{
    guard_.Run([this] { guard_.Boxes().ShowInformation(GuideText()); });
}

void MainWindow::Exit1Click()
{
    close();
}

std::string MainWindow::AboutText()
{
    return JoinLines({
        "",
        VersionLine().c_str(),
        "",
        "Written by the VELQ project for teaching and research in NMR spectroscopy.",
        "",
        "Thanks to the authors of the methods cited under Help,",
        "and to the Qt project for the windows and the printing.",
    });
}

std::string MainWindow::HelpText()
{
    return JoinLines({
               "",
               "Ref. A. G. Redfield, \"The theory of relaxation processes\", Adv. Magn. Reson. 1, 1-32 (1965)",
               "",
               "Uses the Fourier analysis methods of R. R. Ernst and W. A. Anderson, \"Application of Fourier "
               "transform spectroscopy to magnetic resonance\", Rev. Sci. Instrum. 37, 93-102 (1966)",
           }) +
           "\r\n";
}

std::string MainWindow::GuideText()
{
    return JoinLines({
        "How to use VELQ",
        "",
        "1. Simulate. Type the spin system and the sweep into the tabs: on H0 + Instrumentation the centre "
        "frequency, the coupling AJB, the shift difference DELTA and the sweep FMIN to FMAX by FINC; on H1 and HR "
        "the RF field, the relaxation and the exchange time RT. A field is stored when you leave it. Calculate "
        "computes the spectrum, Plot shows it, Print prints it. File > Save Parameters keeps the set for later.",
        "",
        "2. Compare. File > Compare with Measured Spectrum opens the Compare and Fit window, where Open Measured "
        "Spectrum reads a JCAMP-DX file, a Bruker experiment folder, an NMRPipe 1D file or two columns of text "
        "(frequency in Hz, intensity); dropping one onto the window opens it too. The blue curve is the "
        "simulation at the main window's fields, scaled to the measurement; it follows every edit.",
        "",
        "3. Fit. Tick Vary for the parameters to fit, give bounds and fit ranges where needed, and press Fit "
        "(Cancel stops it). The table shows each fitted value with its standard error; Use Fitted Values puts them "
        "into the main window's fields.",
        "",
        "4. Series. On the Series page, add the spectra of a variable-temperature study (several at once) with their "
        "temperatures (from the files, or typed in K or with C), "
        "choose fixed, shared or per spectrum for each parameter, and press Fit Series: the rates, the activation "
        "parameters dH, dS and dG with their errors, and the Eyring plot. Export Results and Export Plot PDF keep "
        "them.",
        "",
        "5. Batch. velq-batch computes, fits and fits series from the command line, for scripts and many spectra "
        "at once: velq-batch NAME=TEXT ..., --params with a saved set, --fit, --series (velq-batch --help).",
    });
}

} // namespace velq
