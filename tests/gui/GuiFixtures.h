#pragma once
// Pieces the window tests share: the main window on its own state with the recording boxes, the
// plot window behind it, a print dialog that prints to a PDF file, and counts of what was drawn.
#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CalcFixtures.h"
#include "ImagePixels.h"
#include "RecordingBoxes.h"
#include "gui/FileDialogs.h"
#include "gui/MainWindow.h"
#include "gui/PlotWindow.h"
#include "gui/PrintDialog.h"

namespace velq::test {

using testing::CountPixels;
using testing::kAxisRed;
using testing::kCurveBlue;

// The page objects of a PDF file (not the page tree, /Type /Pages). A file never written has none.
inline int CountPdfPages(const QString& file)
{
    QFile pdf(file);
    if (!pdf.open(QIODevice::ReadOnly))
        return 0;
    const QString text = QString::fromLatin1(pdf.readAll());
    return static_cast<int>(text.count(QRegularExpression("/Type\\s*/Page(?![A-Za-z])")));
}

// Answers the file dialogs at once with the queued paths in turn; an empty queue is a cancel.
class QueuedFileDialogs final : public FileDialogs {
public:
    std::optional<std::string> ChooseFileToOpen(QWidget*, const std::string&, const std::string& filter) override
    {
        filters.push_back(filter);
        return Next();
    }
    std::optional<std::string> ChooseFileToSave(QWidget*, const std::string&, const std::string&,
                                                const std::string& filter) override
    {
        filters.push_back(filter);
        return Next();
    }
    // The spectrum dialogs take the queued choices in turn; an empty queue is a cancel.
    std::vector<std::string> ChooseSpectraToOpen(QWidget*, const std::string&, bool) override
    {
        if (spectraAnswers.empty())
            return {};
        std::vector<std::string> next = spectraAnswers.front();
        spectraAnswers.pop_front();
        return next;
    }
    std::deque<std::string> answers;
    std::deque<std::vector<std::string>> spectraAnswers;
    // The filter of every dialog asked, in turn.
    std::vector<std::string> filters;

private:
    std::optional<std::string> Next()
    {
        if (answers.empty())
            return std::nullopt;
        std::string next = answers.front();
        answers.pop_front();
        return next;
    }
};

// Answers the print dialog at once: a PDF file in a scratch folder as the printer, or cancel.
class PdfPrintDialog final : public PrinterSelection {
public:
    PdfPrintDialog() : file(folder.filePath("page.pdf"))
    {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
    }
    QPrinter* ChoosePrinter(QWidget*) override
    {
        ++asked;
        return cancel ? nullptr : &printer;
    }

    QTemporaryDir folder;
    QString file;
    QPrinter printer{QPrinter::HighResolution};
    bool cancel = false;
    int asked = 0;
};

// The main window on a fresh state with the decimal separator of the user's locale, its handlers
// guarded, its boxes recorded. A derived fixture connects what it needs and then shows the window.
class MainWindowFixture : public ::testing::Test {
public:
    explicit MainWindowFixture(char separator = '.')
        : state_(testing::FreshState(separator)), guard_(boxes_),
          window_(state_->inputs, state_->calc, state_->separator, guard_)
    {
    }

    void ShowWindow()
    {
        window_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window_));
    }

    // Shown and active, so that the keyboard focus moves between its controls as the user moves it.
    void ShowActiveWindow()
    {
        window_.show();
        window_.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window_));
    }

    template <class Widget> Widget* Find(const char* name)
    {
        Widget* widget = window_.findChild<Widget*>(QString::fromLatin1(name));
        if (!widget)
            ADD_FAILURE() << "no control " << name;
        return widget;
    }

    void Focus(const char* field)
    {
        QLineEdit* edit = Find<QLineEdit>(field);
        ShowTabOf(edit);
        edit->setFocus(Qt::MouseFocusReason);
    }

    // Selects the whole text of the field and types over it; an empty text deletes the selection.
    void TypeOver(const char* field, const QString& text)
    {
        Focus(field);
        QLineEdit* edit = Find<QLineEdit>(field);
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    // Moves the focus on, which leaves the focused field.
    void PressTab() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

    // Brings the control's tab to the front, as the user must before using it.
    void ShowTabOf(QWidget* control)
    {
        auto* tabs = window_.findChild<QTabWidget*>("PageControl1");
        ASSERT_NE(tabs, nullptr);
        tabs->setCurrentWidget(control->parentWidget());
    }

    void Click(const char* name)
    {
        auto* button = window_.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        ShowTabOf(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // A computed spectrum that is zero everywhere: normalising it divides 0 by 0.
    void StoreFlatZeroSpectrum()
    {
        for (int j = 0; j <= 10; ++j) {
            state_->calc.SpectrumFrequency[j] = j;
            state_->calc.SpectrumIntensity[j] = 0;
        }
        state_->calc.PointCount = 10;
        state_->calc.CalculationDone = true;
    }

    std::unique_ptr<testing::ModelState> state_;
    RecordingBoxes boxes_;
    HandlerGuard guard_;
    MainWindow window_;
};

// The main window with its plot window, which the Plot command opens modally.
class PlotWindowFixture : public MainWindowFixture {
public:
    PlotWindowFixture() : plotWindow_(state_->Source(), guard_) { window_.SetPlotWindow(&plotWindow_); }

    // Clicks Plot. If the plot window opens, runs whileOpen in it and then closes it as the user
    // would, which ends the command. Returns whether the window opened.
    bool PlotAndClose(const std::function<void()>& whileOpen)
    {
        bool opened = false;
        // A timer that ends with this call: if the window never opens, nothing fires later.
        QTimer answer;
        answer.setSingleShot(true);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            if (!plotWindow_.isVisible())
                return;
            opened = true;
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&plotWindow_));
            whileOpen();
            plotWindow_.close();
        });
        answer.start(0);
        Click("PlotButton");
        EXPECT_FALSE(plotWindow_.isVisible()) << "the Plot command returns once the window is closed";
        return opened;
    }

    PlotWindow plotWindow_;
};

} // namespace velq::test
