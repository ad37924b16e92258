#pragma once
// The printer selection that the Print command opens (PrintDialog1). The program asks the user with
// Qt's print dialog; tests answer with a printer of their own, or cancel.
#include <memory>

class QPrinter;
class QWidget;

namespace velq {

class PrinterSelection {
public:
    virtual ~PrinterSelection() = default;
    // Asks for a printer with the number of copies preset to 1. Returns the printer set up as the
    // user chose, valid until the next call, or nullptr when the user cancelled.
    virtual QPrinter* ChoosePrinter(QWidget* parent) = 0;
};

// Qt's print dialog over one printer that keeps the user's choices from one Print to the next. On
// Linux the dialog also offers printing to a PDF file, which is how a user without a printer prints.
class SystemPrintDialog final : public PrinterSelection {
public:
    SystemPrintDialog();
    ~SystemPrintDialog() override;
    QPrinter* ChoosePrinter(QWidget* parent) override;

private:
    std::unique_ptr<QPrinter> printer_;
};

} // namespace velq
