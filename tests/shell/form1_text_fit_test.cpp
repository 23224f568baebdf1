// Every text of the window shows whole: each box holds the longest text it can get, and no box
// reaches over another control's text.

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QtTest>

#include "shell/channel_chart.h"
#include "shell/info_window.h"
#include "window_fixture.h"

using namespace orvel2;
using namespace orvel2::test_support;

namespace {

// Whether `box` shows `text` whole: a line edit scrolls a text that does not fit to keep its
// cursor in view, so the box looks the same with the cursor at the start and at the end only
// when it fits.
bool showsWhole(QLineEdit* box, const QString& text) {
    box->setText(text);
    box->setCursorPosition(0);
    const QImage start = box->grab().toImage();
    box->setCursorPosition(static_cast<int>(text.size()));
    const QImage end = box->grab().toImage();
    box->setCursorPosition(0);
    return start == end;
}

// A line of `font` centred in `area`: rows lie closer than their boxes are high.
QRect textLine(const QRect& area, const QFont& font, int left, int width) {
    const int height = QFontMetrics(font).height();
    return {left, area.center().y() - height / 2, width, height};
}

// The rectangle a label's text takes, in its parent's coordinates.
QRect labelText(const QLabel* label) {
    const QRect contents = label->contentsRect().translated(label->pos());
    return textLine(contents, label->font(), contents.left(),
                    QFontMetrics(label->font()).horizontalAdvance(label->text()));
}

}  // namespace

class Form1TextFitTest : public QObject {
    Q_OBJECT

  private slots:
    void valueBoxesHoldTheirLongestTexts_data();
    void valueBoxesHoldTheirLongestTexts();
    void otherBoxesHoldTheirLongestTexts();
    void labelsAndCaptionsShowWhole();
    void noControlReachesOverAnother();
};

void Form1TextFitTest::valueBoxesHoldTheirLongestTexts_data() {
    QTest::addColumn<QList<int>>("channels");
    QTest::addColumn<QString>("text");
    // The widest of each form, from the 16-bit raw numbers' ends; digits are all as wide.
    QTest::addRow("solar dividers") << QList<int>{0, 1, 2, 3} << "-529.70";
    QTest::addRow("volts by 0.00125") << QList<int>{4, 6, 7, 10, 11, 14} << "-40.96";
    QTest::addRow("milliamperes by 0.1") << QList<int>{5, 8, 9} << "-3276.80";
    QTest::addRow("milliamperes by 0.0001") << QList<int>{12, 13, 18} << "-3.28";
    QTest::addRow("battery dividers") << QList<int>{15, 16, 17} << "-176.00";
    QTest::addRow("status words") << QList<int>{19, 20} << "&HFFFFDDDD";
    QTest::addRow("status word of the samples") << QList<int>{19, 20} << "&HFFFFD321";
    QTest::addRow("pass positions") << QList<int>{21, 22, 23} << "-359.99";
    QTest::addRow("radio temperature") << QList<int>{24} << "-63268.00";
}

void Form1TextFitTest::valueBoxesHoldTheirLongestTexts() {
    QFETCH(QList<int>, channels);
    QFETCH(QString, text);
    WindowFixture f;
    Form1& w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(QFontInfo(w.Text1[0]->font()).family(), QStringLiteral("Liberation Sans"));
    for (const int channel : channels) {
        QVERIFY2(showsWhole(w.Text1[channel], text), qPrintable(QString::number(channel)));
        // The check itself sees a text that is cut.
        QVERIFY(!showsWhole(w.Text1[channel], text + QStringLiteral("888888")));
    }
    QCOMPARE(w.centralWidget()->size(), QSize(713, 610));
}

void Form1TextFitTest::otherBoxesHoldTheirLongestTexts() {
    WindowFixture f;
    Form1& w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const struct {
        QLineEdit* box;
        QString text;
    } cases[] = {
        {w.Text2, "#10000 / 10000"},
        {w.Text3, "2014-09-24 23:58:24"},
        {w.Text5, "255d 255h 255m 255s"},
    };
    for (const auto& c : cases)
        QVERIFY2(showsWhole(c.box, c.text), qPrintable(c.text));

    w.Label5->setText(QStringLiteral("2014-09-24 23:58:24.000 UTC"));
    QVERIFY(labelText(w.Label5).right() <= w.Label5->geometry().right());
    QVERIFY(labelText(w.Label5).right() < w.Frame3->contentsRect().right());
    QVERIFY(w.Check1->sizeHint().width() <= w.Check1->width());
}

void Form1TextFitTest::labelsAndCaptionsShowWhole() {
    WindowFixture f;
    Form1& w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QList<const QLabel*> labels{w.Label3, w.Label4};
    for (int i = 0; i < kChannelCount; ++i)
        labels << w.Label1[i] << w.Label2[i];
    for (const QLabel* label : labels) {
        QVERIFY2(labelText(label).right() <= label->geometry().right(), qPrintable(label->text()));
    }
    for (const QGroupBox* frame : {w.Frame2, w.Frame3, w.Frame4, w.Frame5}) {
        QVERIFY(QFontMetrics(frame->font()).horizontalAdvance(frame->title()) < frame->width() / 2);
    }
    // The longest chart caption.
    w.Option1_Click(14);
    QCOMPARE(w.Frame1->title(), QStringLiteral("12V BattPack Volt (V)"));
    QVERIFY(QFontMetrics(w.Frame1->font()).horizontalAdvance(w.Frame1->title()) <
            w.Frame1->width() / 2);

    w.MnuInfo_Click();
    Info* info = w.infoWindow();
    QVERIFY(info != nullptr);
    for (const QLabel* label : {info->Label1, info->Label2})
        QVERIFY2(labelText(label).right() <= label->geometry().right(), qPrintable(label->text()));
    info->close();
}

void Form1TextFitTest::noControlReachesOverAnother() {
    WindowFixture f;
    Form1& w = f.window();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The rectangles that must stay apart within each container: boxes as wide as they are,
    // labels where their text is, option buttons without captions left out.
    const QList<QWidget*> containers{w.Frame2, w.Frame3, w.Frame4, w.Frame5, w.centralWidget()};
    for (QWidget* container : containers) {
        QList<std::pair<QString, QRect>> taken;
        for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isHidden() || qobject_cast<QRadioButton*>(child) != nullptr) continue;
            const QLabel* label = qobject_cast<QLabel*>(child);
            const QRect box = child->geometry();
            const QRect area = label != nullptr ? labelText(label)
                               : qobject_cast<QLineEdit*>(child) != nullptr
                                   ? textLine(box, child->font(), box.left(), box.width())
                                   : box;
            if (area.isEmpty()) continue;
            const QString name =
                label != nullptr ? label->text() : child->metaObject()->className();
            QVERIFY2(container->rect().contains(area), qPrintable(name));
            if (container != w.centralWidget()) {
                QVERIFY2(area.right() < container->width() - 1, qPrintable(name));
            }
            for (const auto& [other, otherArea] : taken) {
                QVERIFY2(!area.intersects(otherArea), qPrintable(name + " over " + other));
            }
            taken.append({name, area});
        }
    }
    // The check box lies over the chart, never over its plot's labels; the counter and the
    // status line share the row.
    QVERIFY(!w.Text4->geometry().intersects(w.Text2->geometry()));
    QVERIFY(w.Text2->geometry().right() < w.HScroll1->geometry().left());
    QVERIFY(w.Check1->geometry().right() <= w.MSChart1->geometry().right());
    QCOMPARE(w.centralWidget()->size(), QSize(713, 610));
}

QTEST_MAIN(Form1TextFitTest)
#include "form1_text_fit_test.moc"
