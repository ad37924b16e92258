#include "gui/PrintDialog.h"

#include <QPrintDialog>
#include <QPrinter>

namespace velq {

SystemPrintDialog::SystemPrintDialog() = default;
SystemPrintDialog::~SystemPrintDialog() = default;

QPrinter* SystemPrintDialog::ChoosePrinter(QWidget* parent)
{
    // Made at the first Print, not at program start: finding the system's printers can take a moment.
    // At the printer's own resolution, so that a pixel is a printer dot and font points are points on paper.
    if (!printer_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setDocName(QStringLiteral("VELQ"));
    }
    printer_->setCopyCount(1);
    QPrintDialog dialog(printer_.get(), parent);
    // One page, one plot: there is no page range or selection to choose.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    return dialog.exec() == QDialog::Accepted ? printer_.get() : nullptr;
}

} // namespace velq
