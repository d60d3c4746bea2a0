/*
 * Lays a finished DocumentSheet out from top to bottom on a paged device, a printer or a PDF.
 * printSheet() picks between the two, savePdf() prepares the PDF writer, and both go through
 * paintSheet(), which opens the painter, lends it to a SheetPainter and closes it again. Inside
 * SheetPainter the pieces share one vertical position, m_y: a piece is measured first, goes to a
 * new page if it would cross the bottom, is drawn, and then moves m_y down. A cancelled run comes
 * back as false along the same path.
 */
#include "DocumentPrint.h"

#include "SavedFile.h"
#include "core/Error.h"
#include "ui/Fonts.h"
#include "ui/Progress.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

namespace melnor {

namespace {

// The table's columns, as parts of the text's width.
struct Column {
    const char* title;
    // The shares add up to 1.00, so the table spans the text exactly. On the 178 mm wide text of
    // sheetPageLayout() the goods' 0.44 comes to about 78 mm.
    double share;
    Qt::Alignment align;
};
// Texts are matched to columns by index alone, so the list paint() gives tableRow() must keep this
// order and length; a column added here needs a text there.
constexpr Column columns[] = {
    {"№", 0.06, Qt::AlignRight},          {"Товар", 0.44, Qt::AlignLeft}, {"Ед. изм.", 0.10, Qt::AlignLeft},
    {"Количество", 0.13, Qt::AlignRight}, {"Цена", 0.12, Qt::AlignRight}, {"Сумма", 0.15, Qt::AlignRight},
};

QFont font(double points, bool bold = false)
{
    QFont f = ui::face(QStringLiteral("Arial"));
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

class SheetPainter {
public:
    SheetPainter(QPagedPaintDevice& device, QPainter& painter)
        : m_device(device)
        , m_painter(painter)
        , m_page(0, 0, device.width(), device.height()) // the part inside the margins
        , m_mm(device.logicalDpiY() / 25.4)
    {
    }

    // False when the storekeeper cancelled it part way.
    bool paint(const DocumentSheet& sheet, QWidget* parent)
    {
        m_y = m_page.top();
        block(sheet.heading, font(14, true), Qt::AlignHCenter);
        m_y += 4 * m_mm;
        block(sheet.partyLabel + QStringLiteral(": ") + sheet.party, font(11));
        m_y += 4 * m_mm;
        tableHead();
        ui::Progress progress(parent, QString::fromUtf8("Печать документа…"), int(sheet.rows.size()));
        int number = 0;
        for (const DocumentSheet::Row& row : sheet.rows) {
            tableRow({QString::number(++number), row.goods, row.unit, QString::number(row.quantity),
                      priceText(row.sum, row.quantity), QString::number(row.sum)});
            // Stopping here leaves out the total and the signatures, so the pages drawn so far are
            // no complete sheet and the caller has to drop them.
            if (!progress.step(number))
                return false;
        }
        m_y += 2 * m_mm;
        block(QString::fromUtf8("Итого: %1").arg(sheet.total), font(11, true), Qt::AlignRight);
        block(QString::fromUtf8("Всего наименований: %1").arg(sheet.rows.size()), font(10));
        m_y += 4 * m_mm;
        block(sheet.processing, font(10));
        block(sheet.printedBy, font(10));
        m_y += 10 * m_mm;
        // Every signature's lines under one another, after the longest of the words before them.
        double start = 0;
        // Measured with the font and device that signature() uses, so that the signing lines begin
        // at one x and clear even the longest word by 3 mm.
        for (const QString& who : sheet.signatures)
            start = std::max(start, QFontMetricsF(font(11), &m_device).horizontalAdvance(who));
        for (const QString& who : sheet.signatures)
            signature(who, m_page.left() + start + 3 * m_mm);
        return true;
    }

private:
    double textWidth() const { return m_page.width(); }

    // A line of text, wrapped to the page's width; on the next page when it does not fit.
    void block(const QString& text, const QFont& f, Qt::Alignment align = Qt::AlignLeft)
    {
        m_painter.setFont(f);
        // The height of 1e6 is only room to measure in: the text wraps at the page's width and
        // boundingRect() tells how tall it became. The font has to be set before this, as the
        // painter measures with its current one.
        const QRectF room(m_page.left(), 0, textWidth(), 1e6);
        const QRectF needed = m_painter.boundingRect(room, int(align | Qt::TextWordWrap), text);
        if (m_y + needed.height() > m_page.bottom())
            newPage();
        m_painter.drawText(QRectF(m_page.left(), m_y, textWidth(), needed.height()), int(align | Qt::TextWordWrap),
                           text);
        m_y += needed.height() + m_mm;
    }

    // "Отпустил", a line to sign on and one for the name, each with what it is for beneath it.
    void signature(const QString& who, double start)
    {
        const QFont label = font(11), caption = font(7);
        const QFontMetricsF labelMetrics(label, &m_device);
        const double lineHeight = labelMetrics.height();
        const double needed = lineHeight + QFontMetricsF(caption, &m_device).height() + 10 * m_mm;
        // The word, its lines and their captions are checked as one piece, so a page break cannot
        // part them.
        if (m_y + needed > m_page.bottom())
            newPage();
        m_painter.setFont(label);
        // Drawing at a point puts the baseline there, not the top of the text, hence the added
        // ascent.
        m_painter.drawText(QPointF(m_page.left(), m_y + labelMetrics.ascent()), who);
        const double width = 55 * m_mm, gap = 8 * m_mm;
        const double base = m_y + lineHeight;
        m_painter.setFont(caption);
        const QString captions[] = {QString::fromUtf8("подпись"), QString::fromUtf8("фамилия, инициалы")};
        for (int i = 0; i < 2; ++i) {
            // The first line starts at `start`, the second 55 + 8 = 63 mm further right.
            const double x = start + i * (width + gap);
            m_painter.drawLine(QPointF(x, base), QPointF(x + width, base));
            m_painter.drawText(QRectF(x, base + 0.5 * m_mm, width, lineHeight), int(Qt::AlignHCenter | Qt::AlignTop),
                               captions[i]);
        }
        m_y += needed;
    }

    void tableHead()
    {
        QStringList titles;
        for (const Column& c : columns)
            titles << QString::fromUtf8(c.title);
        const double height = cellsHeight(titles, font(10, true));
        if (m_y + height > m_page.bottom())
            newPage();
        cells(titles, font(10, true), height);
    }

    void tableRow(const QStringList& texts)
    {
        const double height = cellsHeight(texts, font(10));
        // The height is taken before the break and stays valid after it, since the columns are
        // equally wide on the next page. The head is drawn first there and moves m_y below itself.
        if (m_y + height > m_page.bottom()) {
            newPage();
            tableHead();
        }
        cells(texts, font(10), height);
    }

    double columnWidth(std::size_t c) const { return columns[c].share * textWidth(); }
    double padding() const { return 1.2 * m_mm; }

    // The height of the tallest cell, with the padding above and below. It must wrap at the same
    // width and in the same font as cells() draws with, or text would run over the frame.
    double cellsHeight(const QStringList& texts, const QFont& f)
    {
        m_painter.setFont(f);
        double height = 0;
        for (std::size_t c = 0; c < std::size(columns); ++c) {
            const QRectF room(0, 0, columnWidth(c) - 2 * padding(), 1e6);
            height = std::max(
                height,
                m_painter.boundingRect(room, int(columns[c].align | Qt::TextWordWrap), texts[qsizetype(c)]).height());
        }
        return height + 2 * padding();
    }

    void cells(const QStringList& texts, const QFont& f, double height)
    {
        // Set again although cellsHeight() has set it: when tableRow() breaks the page,
        // tableHead() comes between the two and leaves the bold font behind.
        m_painter.setFont(f);
        double x = m_page.left();
        for (std::size_t c = 0; c < std::size(columns); ++c) {
            const QRectF cell(x, m_y, columnWidth(c), height);
            m_painter.drawRect(cell);
            m_painter.drawText(cell.adjusted(padding(), padding(), -padding(), -padding()),
                               int(columns[c].align | Qt::AlignTop | Qt::TextWordWrap), texts[qsizetype(c)]);
            x += columnWidth(c);
        }
        m_y += height;
    }

    void newPage()
    {
        m_device.newPage();
        m_y = m_page.top();
    }

    QPagedPaintDevice& m_device;
    QPainter& m_painter;
    QRectF m_page;
    // Device units in a millimetre: at 300 dots per inch, 300 / 25.4, about 11.8.
    double m_mm;
    // The top of the next piece, in device units; paint() sets it to the page's top before
    // anything is drawn.
    double m_y = 0;
};

} // namespace

QPageLayout sheetPageLayout()
{
    // Leaves 210 - 20 - 12 = 178 mm of width and 297 - 15 - 15 = 267 mm of height for the text.
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 15, 12, 15),
                       QPageLayout::Millimeter);
}

bool paintSheet(QPagedPaintDevice& device, const DocumentSheet& sheet, QWidget* parent)
{
    QPainter painter;
    if (!painter.begin(&device))
        throw core::Error(QString::fromUtf8("Печать не началась: принтер недоступен или отказал"));
    // The width follows the resolution, so rules look alike on any device: at 300 dots per inch it
    // is 2 units, about 0.17 mm.
    painter.setPen(QPen(Qt::black, device.logicalDpiX() / 150.0));
    const bool whole = SheetPainter(device, painter).paint(sheet, parent);
    // Ended by hand rather than by the destructor, which could not report a failure. This runs for
    // a cancelled sheet too.
    if (!painter.end())
        throw core::Error(QString::fromUtf8("Печать не завершилась: принтер отказал"));
    return whole;
}

void printSheet(QPrinter& printer, const DocumentSheet& sheet, QWidget* parent)
{
    // Checked before any painting, so the printer itself never opens the file; the page layout
    // chosen in the print dialog is carried over.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        savePdf(printer.outputFileName(), sheet, parent, printer.pageLayout());
        return;
    }
    if (!paintSheet(printer, sheet, parent))
        printer.abort();
}

void savePdf(const QString& path, const DocumentSheet& sheet, QWidget* parent, const QPageLayout& layout)
{
    SavedFile file(path);
    bool whole = false;
    {
        // The inner scope destroys the writer before the file is committed, so nothing can still
        // write to the device afterwards.
        QPdfWriter pdf(&file.device());
        pdf.setResolution(300);
        pdf.setTitle(sheet.heading);
        pdf.setCreator(QStringLiteral("Melnor"));
        // Must come before paintSheet(), because SheetPainter reads the page's size once, when it
        // is constructed.
        pdf.setPageLayout(layout);
        whole = paintSheet(pdf, sheet, parent);
    }
    if (whole) // cancelled: the file that was there stays
        file.commit();
}

} // namespace melnor
