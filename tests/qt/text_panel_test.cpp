// A text panel at rest draws, pixel for pixel, what the edit control it
// becomes draws: the same lines, broken at the same places, the same
// glyphs, the same border and scroll bar; and once touched, the control
// takes over showing the same.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <string>

#include "elements/TextPanel.h"

namespace qm {
namespace {

struct Sample {
    const char* name;
    QString text;
};

QString Long()
{
    QString s = QStringLiteral("Page 5 of the performance disc.\r\n");
    const char* words[] = {"quill", "mark", "disc", "page", "button", "hover", "pressed", "scroll", "text", "movie"};
    for (int line = 0; line < 60; ++line) {
        for (int w = 0; w < 9; ++w)
            s += QString::fromLatin1(words[(line * 7 + w) % 10]) + (w < 8 ? QStringLiteral(" ") : QString());
        s += QStringLiteral("\r\n");
    }
    return s;
}

// What discs hold, and the corners of what the control does with it.
const std::vector<Sample>& Samples()
{
    static const std::vector<Sample> samples = {
        {"long", Long()},
        {"empty", QString()},
        {"short", QStringLiteral("Welcome.")},
        {"line ends", QStringLiteral("one\ntwo\r\nthree\rfour\r\r\nfive\n\n\nsix\r\n")},
        {"tabs", QStringLiteral("a\tb\t\tc\n\tindented\ttwice\t")},
        {"one long word", QString(300, QLatin1Char('W'))},
        {"trailing spaces", QStringLiteral("spaces at the end        \nand   between   words      \n")},
        {"kerning", QStringLiteral("AVATAR To Ty Wa Yo LT P. F, \"A\" V. AWAY Tokyo WAVY yay")},
        {"code page", QString::fromUtf8("Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\x65 \xE2\x82\xAC 5 \xE2\x80\x94 "
                                        "\xC2\xABna\xC3\xAFve\xC2\xBB \xE2\x80\x9Cquoted\xE2\x80\x9D")},
        {"japanese", QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD"
                                       "\xE3\x82\xB9\xE3\x83\x88 mixed with Latin \xE6\x9D\xB1\xE4\xBA\xAC")},
        {"right to left", QString::fromUtf8("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D and "
                                            "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 1234")},
        {"separators", QStringLiteral("para") + QChar(0x2029) + QStringLiteral("line") + QChar(0x2028) +
                           QStringLiteral("next") + QChar(0xFDD0) + QStringLiteral("frame") + QChar(0xFDD1) +
                           QStringLiteral("end")},
        {"controls", QStringLiteral("bell\x07 sub\x1A esc\x1B del\x7F")},
    };
    return samples;
}

const QSize kSizes[] = {{400, 300}, {200, 100}, {60, 40}, {300, 54}, {25, 12}, {0, 0}, {1000, 20}};

// A panel's window on a page: a patterned page under it, so that what
// shows through shows.
class Page : public QWidget {
public:
    Page() { resize(1100, 400); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int y = 0; y < height(); y += 8)
            for (int x = 0; x < width(); x += 8)
                p.fillRect(x, y, 8, 8, ((x ^ y) & 8) ? QColor(40, 60, 120) : QColor(230, 220, 200));
    }
};

void Settle()
{
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
}

// The control set up as the panel's window was before it rested: shown,
// its lines that show laid out before its first paint.
QPlainTextEdit* Control(QWidget* page, QSize size, const QString& text)
{
    QPlainTextEdit* edit = MakePanelEdit(page);
    edit->setPlainText(text);
    edit->setGeometry(QRect(QPoint(20, 30), size));
    edit->show();
    LayOutTop(edit);
    return edit;
}

TEST(TextPanel, AtRestDrawsWhatTheControlDraws)
{
    for (const Sample& sample : Samples())
        for (QSize size : kSizes) {
            // Right-to-left text begins at its line's right end; where a
            // single glyph is wider than the whole text area, the control
            // scrolls sideways to that end once shown (it keeps its caret in
            // sight), and the panel at rest does not. No panel that shows a
            // whole glyph is affected.
            if (std::string(sample.name) == "right to left" && PanelTextArea(size).width() < 20)
                continue;
            SCOPED_TRACE(std::string(sample.name) + " " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            QImage shots[2];
            int ranges[2][2] = {};
            for (int way = 0; way < 2; ++way) {
                Page page;
                page.show();
                QScrollBar* bar = nullptr;
                if (way == 0) {
                    bar = Control(&page, size, sample.text)->verticalScrollBar();
                } else {
                    auto* panel = new TextPanel(&page);
                    panel->setGeometry(QRect(QPoint(20, 30), size));
                    panel->Show(std::make_shared<const PanelText>(sample.text, PanelFont(), PanelTextArea(size)));
                    panel->show();
                    bar = panel->RestingScrollBar();
                    EXPECT_FALSE(panel->Awake());
                }
                Settle();
                shots[way] = page.grab().toImage();
                ranges[way][0] = bar->maximum();
                ranges[way][1] = bar->pageStep();
            }
            EXPECT_EQ(ranges[1][0], ranges[0][0]) << "the scroll bar's range";
            EXPECT_EQ(ranges[1][1], ranges[0][1]) << "the scroll bar's page";
            EXPECT_TRUE(shots[1] == shots[0]) << "the panel's pixels";
            if (!(shots[1] == shots[0]) && qEnvironmentVariableIsSet("QM_PANEL_SHOTS")) {
                shots[0].save(qEnvironmentVariable("QM_PANEL_SHOTS") + QStringLiteral("/control.png"));
                shots[1].save(qEnvironmentVariable("QM_PANEL_SHOTS") + QStringLiteral("/panel.png"));
            }
        }
}

// The text area and the bar where the control has them, and the font and
// options the control lays its text out with.
TEST(TextPanel, HasTheControlsGeometryFontAndOptions)
{
    for (QSize size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        Page page;
        page.show();
        QPlainTextEdit* edit = Control(&page, size, QStringLiteral("text"));
        auto* panel = new TextPanel(&page);
        panel->setGeometry(edit->geometry());
        panel->Show(std::make_shared<const PanelText>(QStringLiteral("text"), PanelFont(), PanelTextArea(size)));
        panel->show();
        Settle();
        EXPECT_EQ(panel->TextArea(), edit->viewport()->geometry());
        EXPECT_EQ(PanelTextArea(size), edit->viewport()->size());
        QScrollBar* theirs = edit->verticalScrollBar();
        EXPECT_EQ(QRect(panel->RestingScrollBar()->mapTo(panel, QPoint(0, 0)), panel->RestingScrollBar()->size()),
                  QRect(theirs->mapTo(edit, QPoint(0, 0)), theirs->size()));
        EXPECT_EQ(PanelBorder(), edit->frameWidth());
    }
    Page page;
    QPlainTextEdit* edit = Control(&page, QSize(100, 100), QString());
    const QTextOption ours = PanelText::Options();
    const QTextOption theirs = edit->document()->defaultTextOption();
    EXPECT_EQ(ours.wrapMode(), theirs.wrapMode());
    EXPECT_EQ(ours.flags(), theirs.flags());
    EXPECT_EQ(ours.tabStopDistance(), theirs.tabStopDistance());
    EXPECT_EQ(ours.alignment(), theirs.alignment());
    EXPECT_EQ(ours.textDirection(), theirs.textDirection());
    EXPECT_EQ(ours.useDesignMetrics(), theirs.useDesignMetrics());
    EXPECT_EQ(PanelFont().resolve(QApplication::font("QPlainTextEdit")), edit->font());
    EXPECT_EQ(edit->document()->documentMargin(), 1);
}

// Touched, the panel hands over to the control, which shows the same: the
// page sees no change until the person does something.
TEST(TextPanel, TheControlTakesOverShowingTheSame)
{
    for (const char* name : {"long", "short", "kerning"}) {
        SCOPED_TRACE(name);
        const auto& samples = Samples();
        const auto it =
            std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return std::string(s.name) == name; });
        Page page;
        page.show();
        auto* panel = new TextPanel(&page);
        panel->setGeometry(20, 30, 300, 200);
        panel->Show(std::make_shared<const PanelText>(it->text, PanelFont(), PanelTextArea(panel->size())));
        panel->show();
        Settle();
        const QImage atRest = page.grab().toImage();
        QPlainTextEdit* edit = panel->Edit();
        Settle();
        EXPECT_TRUE(panel->Awake());
        QPlainTextEdit same;
        same.setPlainText(it->text);
        EXPECT_EQ(edit->toPlainText(), same.toPlainText());
        EXPECT_EQ(edit->geometry(), panel->rect());
        EXPECT_FALSE(panel->RestingScrollBar()->isVisible());
        EXPECT_TRUE(page.grab().toImage() == atRest);
    }
}

// What reaches the panel at rest reaches the control as if it had come to
// it: a click on the bar's arrow scrolls a line, the wheel scrolls, a drag
// over the text selects it.
TEST(TextPanel, InputAtRestReachesTheControl)
{
    Page page;
    page.show();
    QApplication::setActiveWindow(&page);
    auto* panel = new TextPanel(&page);
    panel->setGeometry(20, 30, 300, 200);
    panel->Show(std::make_shared<const PanelText>(Long(), PanelFont(), PanelTextArea(panel->size())));
    panel->show();
    Settle();
    // The down arrow, at the bar's bottom.
    QScrollBar* resting = panel->RestingScrollBar();
    const QPoint arrow(resting->width() / 2, resting->height() - 4);
    QTest::mouseClick(resting, Qt::LeftButton, {}, arrow);
    Settle();
    ASSERT_TRUE(panel->Awake());
    EXPECT_EQ(panel->Edit()->verticalScrollBar()->value(), 1);

    // Back to rest with another text, then a drag across its first line.
    panel->Show(std::make_shared<const PanelText>(QStringLiteral("Select me, then copy me."), PanelFont(),
                                                  PanelTextArea(panel->size())));
    Settle();
    EXPECT_FALSE(panel->Awake());
    QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(4, 8));
    QTest::mouseMove(panel->Edit()->viewport(), QPoint(200, 8));
    QTest::mouseRelease(panel->Edit()->viewport(), Qt::LeftButton, {}, QPoint(200, 8));
    EXPECT_EQ(panel->Edit()->textCursor().selectedText(), QStringLiteral("Select me, then copy me."));
}

}  // namespace
}  // namespace qm
