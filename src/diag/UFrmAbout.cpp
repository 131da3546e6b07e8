/*
 * Shows the About box: a picture painted in code, a label, the build's version, and a panel of
 * check boxes that stays hidden until a service code is typed. The constructor lays out the
 * widgets and calls FormCreate, which hides the panel and the typing field. Each activation clears
 * the typed text and loads the boxes from the settings strings listed by flagBoxes. Keys reach
 * FormKeyPress through keyPressEvent. Every close runs through done to FormClose, which stores the
 * boxes when the panel was open and has the main view reapply menu visibility.
 */
#include "diag/UFrmAbout.h"
#include "ui/uWindowContext.h"

#include "model/UShareData.h"
#include "ui/uMenuFlags.h"
#include "ui/uNamed.h"
#include "ui/uViewMainHooks.h"
#include "ui/uWindowFlags.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {
// Heights of the box with and without the service panel; LoadMenuChecks picks one. The panel (top
// 156, height 178) ends at 334, inside the 340 height.
constexpr int BoxWidth = 329;
constexpr int HeightWithPanel = 340;
constexpr int HeightWithoutPanel = 280;
} // namespace

// Paints a fixed 305 by 73 picture, the size of Image1's rectangle, so the label shows it
// unscaled; the gradient runs diagonally from the top-left corner to the bottom-right.
QPixmap ProductPicture()
{
    QPixmap picture(305, 73);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 305, 73);
    sky.setColorAt(0, QColor(16, 44, 84));
    sky.setColorAt(1, QColor(22, 110, 130));
    p.fillRect(picture.rect(), sky);

    // A modular cabinet: a frame with a monitor panel on top and a stack of power modules,
    // each with its status lamp.
    const QRectF cabinet(14, 6, 46, 61);
    p.setPen(QPen(QColor(200, 210, 220), 1.5));
    p.setBrush(QColor(52, 60, 72));
    p.drawRoundedRect(cabinet, 3, 3);
    p.setBrush(QColor(120, 200, 240));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(20, 11, 22, 9)); // monitor display
    // Five module slots 8 pixels apart from y 25, so the last ends at 25 + 32 + 6 = 63, inside the
    // cabinet's bottom at 67; the fourth (m == 3) gets an amber lamp and the others green.
    for (int m = 0; m < 5; ++m) {
        const qreal y = 25 + m * 8;
        p.setBrush(QColor(92, 102, 116));
        p.drawRect(QRectF(19, y, 36, 6));
        p.setBrush(m == 3 ? QColor(250, 190, 40) : QColor(70, 220, 90));
        p.drawEllipse(QPointF(51, y + 3), 1.8, 1.8);
    }

    // A sine wave running out of the cabinet: clean power to the load.
    QPainterPath wave;
    wave.moveTo(66, 52);
    // Amplitude 7 about y 52 and one period every 2π·14 ≈ 88 pixels, so the 230 pixels from x 66
    // to 296 hold about two and a half waves.
    for (int x = 66; x <= 296; ++x) wave.lineTo(x, 52 + 7 * std::sin((x - 66) / 14.0));
    p.setPen(QPen(QColor(255, 255, 255, 110), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);

    QFont name = p.font();
    name.setBold(true);
    name.setPixelSize(30);
    // Wide spacing for the large name only; the smaller lines below reset it to 0.
    name.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(name);
    p.setPen(Qt::white);
    p.drawText(QRectF(72, 4, 120, 36), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ZYR"));
    QFont line = p.font();
    line.setBold(false);
    line.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    line.setPixelSize(13);
    p.setFont(line);
    p.setPen(QColor(210, 235, 245));
    // Both lines are right-aligned in the same 150-wide column, ending at x 300, just inside the
    // picture's right edge.
    p.drawText(QRectF(150, 8, 150, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Modular UPS"));
    p.drawText(QRectF(150, 24, 150, 16), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Service Tool"));
    return picture;
}

TFrmAbout::TFrmAbout(TWindowContext& context, QWidget* parent)
    : QDialog(parent, FixedDialogFlags), context_(context)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(BoxWidth, HeightWithoutPanel);
    setFocusPolicy(Qt::StrongFocus); // the box itself takes the typed characters

    Image1 = MakeNamed<QLabel>(this, "Image1", QRect(12, 12, 305, 73));
    Image1->setPixmap(ProductPicture());
    Label2 = MakeNamed<QLabel>(this, "Label2", QRect(12, 98, 305, 22));
    Label2->setText(QStringLiteral("Ro55 Engineering Software"));
    Label2->setAlignment(Qt::AlignCenter);
    QFont bold = Label2->font();
    bold.setBold(true);
    bold.setPixelSize(15);
    Label2->setFont(bold);
    lb_Version = MakeNamed<QLabel>(this, "lb_Version", QRect(12, 124, 305, 20));
    lb_Version->setAlignment(Qt::AlignCenter);
    // Holds what FormKeyPress collects; FormCreate hides it, so it works as a buffer rather than
    // an input the user sees.
    edt1 = MakeNamed<QLineEdit>(this, "edt1", QRect(12, 150, 100, 22));

    grpSelect = MakeNamed<QGroupBox>(this, "grpSelect", QRect(12, 156, 305, 178));
    grp1 = MakeNamed<QGroupBox>(grpSelect, "grp1", QRect(8, 6, 140, 134));
    grp1->setTitle(QStringLiteral("Setting"));
    grp2 = MakeNamed<QGroupBox>(grpSelect, "grp2", QRect(157, 6, 140, 134));
    grp2->setTitle(QStringLiteral("Tools"));
    // The same five captions go to both groups. Each box gets an object name built from its group
    // digit and index, matching its member (chkM20 to chkM24, chkM30 to chkM34). The boxes are
    // stacked 21 pixels apart, so the fifth sits at y 106 and ends at 126, inside the 134-high
    // group.
    const char* const texts[5] = {"menu", "Item 1", "Item 2", "Item 3", "Item 4"};
    QCheckBox** setting[5] = {&chkM20, &chkM21, &chkM22, &chkM23, &chkM24};
    QCheckBox** tools[5] = {&chkM30, &chkM31, &chkM32, &chkM33, &chkM34};
    for (int i = 0; i < 5; ++i) {
        const QByteArray n2 = "chkM2" + QByteArray::number(i);
        const QByteArray n3 = "chkM3" + QByteArray::number(i);
        *setting[i] = MakeNamed<QCheckBox>(grp1, n2.constData(), QRect(12, 22 + 21 * i, 120, 20));
        *tools[i] = MakeNamed<QCheckBox>(grp2, n3.constData(), QRect(12, 22 + 21 * i, 120, 20));
        (*setting[i])->setText(QString::fromLatin1(texts[i]));
        (*tools[i])->setText(QString::fromLatin1(texts[i]));
    }
    chkPSht2 = MakeNamed<QCheckBox>(grpSelect, "chkPSht2", QRect(20, 148, 200, 22));
    chkPSht2->setText(QStringLiteral("Module Page"));
    FormCreate();
}

// Leaves the box in its small form: panel and typed field hidden, and the version line filled from
// the build's version macro.
void TFrmAbout::FormCreate()
{
    grpSelect->hide();
    edt1->hide();
    lb_Version->setText(QStringLiteral("Ver: ") + QStringLiteral(ZYR_VERSION));
}

// Pairs each check box with the settings string it edits and the character number it stands for.
// LoadMenuChecks and FormClose both walk this list, so one row here is enough to load and store a
// box.
QList<TFrmAbout::TFlagBox> TFrmAbout::flagBoxes() const
{
    return {
        {chkM20, &LocalPara.Menu02, 1}, {chkM21, &LocalPara.Menu02, 2},     {chkM22, &LocalPara.Menu02, 3},
        {chkM23, &LocalPara.Menu02, 4}, {chkM24, &LocalPara.Menu02, 5},     {chkM30, &LocalPara.Menu03, 1},
        {chkM31, &LocalPara.Menu03, 2}, {chkM32, &LocalPara.Menu03, 3},     {chkM33, &LocalPara.Menu03, 4},
        {chkM34, &LocalPara.Menu03, 5}, {chkPSht2, &LocalPara.PageSheet, 2}};
}

// Runs on every window activation, so coming back to the box restarts the typed code and resets
// the boxes to the stored strings.
void TFrmAbout::FormActivate()
{
    edt1->clear();
    LoadMenuChecks();
}

void TFrmAbout::LoadMenuChecks()
{
    // The height follows the panel as it is at this call: 280 when hidden, 340 when shown.
    setFixedHeight(grpSelect->isHidden() ? HeightWithoutPanel : HeightWithPanel);
    for (const TFlagBox& f : flagBoxes()) f.box->setChecked(FlagCharOn(*f.flags, f.character));
}

void TFrmAbout::FormKeyPress(QChar key)
{
    // Escape closes the box, which goes through done and FormClose.
    if (key == QChar(27)) {
        close();
        return;
    }
    const char16_t c = key.unicode();
    // Only digits and lowercase letters are collected. A character that would make the text 11
    // long empties the field instead, so the buffer stays at ten at most.
    if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z')) {
        QString typed = edt1->text() + key;
        if (typed.size() > 10) typed.clear();
        edt1->setText(typed);
        // Matches only when the whole collected text is the code, for example after another key
        // has emptied the field.
        if (typed == QLatin1String("tulip")) grpSelect->show();
        return;
    }
    // Any other character (uppercase, punctuation, space) empties the field and hides the panel
    // again.
    edt1->clear();
    grpSelect->hide();
}

void TFrmAbout::FormClose()
{
    // The checks are stored only while the panel is visible, so closing without the code leaves
    // the settings strings as they were.
    if (!grpSelect->isHidden())
        for (const TFlagBox& f : flagBoxes()) SetFlagChar(*f.flags, f.character, f.box->isChecked());
    grpSelect->hide();
    // Runs even when nothing was stored, so the main window's menus are redrawn from the strings
    // whenever the box closes.
    context_.ViewMain().ApplyMenuVisibility();
}

// Every way of closing the box (Escape, the system menu, close()) ends here.
void TFrmAbout::done(int result)
{
    // FormClose runs before QDialog::done, while the panel's boxes still hold the choices.
    FormClose();
    QDialog::done(result);
}

bool TFrmAbout::event(QEvent* event)
{
    // The base class handles the event first; each activation then reloads through FormActivate,
    // and the base result is returned unchanged.
    const bool handled = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate) FormActivate();
    return handled;
}

// The characters typed while no check box of the panel holds the focus are the box's own and
// are swallowed; keys that type nothing (Shift, the arrows) pass.
void TFrmAbout::keyPressEvent(QKeyEvent* event)
{
    QWidget* focus = focusWidget();
    // Inside the panel, keys act on the check boxes (space toggles one) and are not collected.
    if (focus && focus != this && grpSelect->isAncestorOf(focus)) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Escape is handed to FormKeyPress as character 27 rather than to QDialog, so it closes the
    // box through the same path.
    if (event->key() == Qt::Key_Escape) {
        FormKeyPress(QChar(27));
        return;
    }
    const QString text = event->text();
    if (text.isEmpty()) {
        QDialog::keyPressEvent(event);
        return;
    }
    // Only the first character of the event's text is used.
    FormKeyPress(text.at(0));
}
