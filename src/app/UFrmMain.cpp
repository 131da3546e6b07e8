// The main window: its creation, how it follows the link and serves the views, and the plumbing of its
// events.
#include "app/UFrmMain.h"
#include "ui/uWindowContext.h"

#include "model/uRegisters.h"

#include "comm/uFrmCom.h"
#include "comm/uTrendRecorder.h"
#include "diag/uFrmTrack.h"
#include "model/UShareData.h"
#include "model/uLocalPara.h"
#include "ui/uGuard.h"
#include "ui/uHexEdit.h"
#include "ui/uNamed.h"
#include "ui/uPassword.h"
#include "ui/uStringGrid.h"
#include "ui/uViewMainHooks.h"
#include "ui/uViewRegistry.h"
#include "ui/uWindowFlags.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>

#include <initializer_list>


namespace {
// Ticks the LEDs stay lit after a frame sent and after a chunk received.
constexpr int TxLedTicks = 3;
constexpr int RxLedTicks = 2;
} // namespace

void TFrmMain::FollowLink(TFrmCom* link)
{
    // Every connection made for the previous link is dropped first. Following another link, or
    // none with null, then leaves no old link driving the LEDs or the view.
    links_.Disconnect();
    if (!link) return;
    // The LED handlers only reload the hold counters, to 3 ticks after a frame sent and 2 after a
    // chunk received, and the timer counts them down. A steady run of frames therefore keeps an
    // LED lit.
    links_ << connect(link, &TFrmCom::FrameSent, this, [this] { txLedHold_ = TxLedTicks; })
           << connect(link, &TFrmCom::ChunkReceived, this, [this] { rxLedHold_ = RxLedTicks; })
           << connect(link, &TFrmCom::ReplyAccepted, this,
                      [this](const TLinkRequest& request) { replyAccepted(request); })
           << connect(link, &TFrmCom::DeviceLost, this, [this](const QString& port) { ClearLiveView(port); })
           << connect(link, &TFrmCom::SilenceReasonChanged, this, [this] { showStatus(); });
    // The link is told the address and module chosen before it was followed, and shown_ is bound
    // again.
    pushSelection();
    shown_.Bind();
}

void TFrmMain::replyAccepted(const TLinkRequest& request)
{
    // Every accepted reply counts for freshness. Only reads (Modbus functions 3 and 4) go further,
    // and only when their range start..start+count-1 overlaps RegModuleFirst..RegModuleLast; for
    // example, start 100 with count 10 covers 100..109.
    NoteReply(request.addr);
    // A module's values came: the module list shows their state on its next rebuild.
    if ((request.func == 3 || request.func == 4) && request.startReg <= RegModuleLast &&
        request.startReg + request.count - 1 >= RegModuleFirst) {
        ModListDirty = FlagOn;
        // The blank module shows its values again once its own block came.
        const int blankFirst = ModuleRegister(blankModule_ > 0 ? blankModule_ : 1, 1);
        // When no module is blank, blankFirst is worked out for module 1 but never used, because
        // the blankModule_ != 0 test fails first. Otherwise the reply must come from the selected
        // cabinet and overlap that module's block of ModuleBlockStride registers.
        if (blankModule_ != 0 && request.addr == DevAddr && request.startReg <= blankFirst + ModuleBlockStride - 1 &&
            request.startReg + request.count - 1 >= blankFirst) {
            // Only the first matching reply clears the blank state and forces a refresh at once;
            // later replies skip this because blankModule_ is then 0.
            blankModule_ = 0;
            RefreshView();
        }
    }
}

void TFrmMain::shownChanged(TValueBlock block)
{
    // Only the five blocks listed start the one-shot repaint timer, and a timer already running is
    // left alone. Changes within its 100 ms are painted by one RefreshView, and other blocks
    // repaint nothing here.
    switch (block) {
    case TValueBlock::Measurements:
    case TValueBlock::Battery:
    case TValueBlock::Status:
    case TValueBlock::Modules:
    case TValueBlock::Identification:
        if (!tmrRepaint->isActive()) tmrRepaint->start();
        break;
    default: break;
    }
}

void TFrmMain::pushSelection()
{
    // The selection is sent to FrmCom; while it is null nothing is sent, and the values wait in
    // DevAddr and CurModule for a later call.
    if (!FrmCom) return;
    FrmCom->SetDevAddr(DevAddr);
    FrmCom->SetCurModule(CurModule);
}

// The views' view of this window.
class TFrmMain::ViewHooks : public TViewMainHooks {
public:
    explicit ViewHooks(TFrmMain& f) : f_(f) {}
    // The views reach this hook through context_, which the constructor sets and the destructor
    // clears.
    void ApplyMenuVisibility() override { f_.ApplyMenuVisibility(); }

private:
    // A reference to the window; the hooks are owned by viewHooks_, so they never outlive it.
    TFrmMain& f_;
};

// Parented to the main window, so Qt deletes it with that window; the constructor installs it on
// qApp and the destructor removes it.
TApplicationEvents::TApplicationEvents(TFrmMain* owner) : QObject(owner), owner_(owner)
{
    setObjectName(QStringLiteral("aplctnvnts1"));
}

bool TApplicationEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the whole application passes through here, so the handler it calls must stay
    // cheap; that handler only looks at wheel events.
    owner_->aplctnvnts1Message(watched, event);
    return false; // passed on unchanged
}

TFrmMain::TFrmMain(TWindowContext& context, QWidget* parent)
    : QMainWindow(parent), trend_(std::make_unique<TTrendRecorder>()),
      viewHooks_(std::make_unique<ViewHooks>(*this)), context_(context)
{
    setObjectName(QStringLiteral("FrmMain"));
    setWindowFlags(MinimizableWindowFlags);
    createMenu();
    auto* central = Named(new QWidget(this), "pnlMain");
    setCentralWidget(central);
    createTopStrip(central);
    PageControl1 = Named(new QTabWidget(central), "PageControl1");
    TabSheet1 = Named(new QWidget, "TabSheet1");
    TabSheet2 = Named(new QWidget, "TabSheet2");
    PageControl1->addTab(TabSheet1, QStringLiteral("System"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Module"));
    // The status line stands in the empty part of the tabs' row.
    lblStatus = Named(new TClickLabel, "lblStatus");
    lblStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblStatus->setMinimumWidth(520);
    lblStatus->setContentsMargins(0, 0, 6, 0);
    PageControl1->setCornerWidget(lblStatus, Qt::TopRightCorner);
    createSystemPage();
    createModulePage();

    tmr1 = Named(new QTimer(this), "tmr1");
    tmr1->setInterval(100);
    aplctnvnts1 = new TApplicationEvents(this);
    // Installed on qApp, the filter sees every event sent to every object of the application, not
    // only this window's.
    qApp->installEventFilter(aplctnvnts1);

    // The handlers are connected only after the pages, the menu and tmr1 exist, since
    // connectHandlers uses their pointers as senders.
    connectHandlers();
    // The view repaints when the selected cabinet's values change, and shows the values of the
    // cabinet selected next once it is bound to them.
    tmrRepaint = Named(new QTimer(this), "tmrRepaint");
    tmrRepaint->setSingleShot(true);
    tmrRepaint->setInterval(100);
    connect(tmrRepaint, &QTimer::timeout, this, [this] { RefreshView(); });
    connect(&shown_, &TBoundValues::changed, this, &TFrmMain::shownChanged);
    connect(&shown_, &TBoundValues::rebound, this, [this] { RefreshView(); });
    // The link's word that the selected cabinet went silent greys the values at once; they
    // are live again at its next reply (showFreshness).
    connect(&shown_, &TBoundValues::lost, this, [this] {
        if (!stale_) setStale(true);
    });
    shapeGrids();
    ApplyCaptions();

    // Fixed single border, centred on the desktop.
    const int menuHeight = MainMenu1->sizeHint().height();
    // The window's size is fixed at 742 by 582, so the operator cannot resize it.
    setFixedSize(742, 582);
    // The tabs get what is left of 582 after the menu bar, the 66-pixel top strip and a 4-pixel
    // margin; a 22-pixel menu leaves 582-22-66-4 = 490.
    PageControl1->setGeometry(4, 66, 734, 582 - menuHeight - 66 - 4);

    context_.Main = this;
    context_.AcceptedPsw.clear();
    context_.SetPswGraceCounter(&PswGraceCount);
    registerViews();
    context_.SetViewMainHooks(viewHooks_.get());
    // FormCreate selects cabinet 1 and module 1 before FollowLink, so the link is told that
    // selection; tmr1 starts last, after the link is followed.
    FormCreate();
    FollowLink(FrmCom);
    tmr1->start();
}

TFrmMain::~TFrmMain()
{
    // tmr1 is stopped first so that no tick runs during teardown. The track window is deleted only
    // when this window made it.
    if (tmr1) tmr1->stop();
    if (ownsTrackWindow_) delete TrackWindow.data();
    qApp->removeEventFilter(aplctnvnts1);
    links_.Disconnect();
    // The shared context is cleared only while it still points at this window, so another main
    // window registered since keeps its hooks.
    if (context_.Main == this) {
        context_.SetViewMainHooks(nullptr);
        context_.Main = nullptr;
        context_.SetPswGraceCounter(nullptr);
        context_.ClearRegisteredViews();
    }
}

void TFrmMain::connectHandlers()
{
    connect(tmr1, &QTimer::timeout, this, &TFrmMain::tmr1Timer);
    connect(cbbSelectZYR, &QComboBox::activated, this, [this] { cbbSelectZYRChange(); });
    connect(lstMd, &QListWidget::itemClicked, this, [this] { lstMdClick(); });
    connect(lstMd, &QListWidget::currentRowChanged, this, [this] {
        // While buildingModuleList_ is set the row change is ignored, so only changes outside a
        // list rebuild act as a click.
        if (!buildingModuleList_) lstMdClick();
    });
    connect(chkMdSta, &QCheckBox::clicked, this, [this] { chkMdStaClick(); });
    connect(btnReCnt, &QPushButton::clicked, this, [this] { btnReCntClick(); });
    connect(btnRead, &QPushButton::clicked, this, [this] { btnReadClick(); });
    connect(btnZyrCode, &QPushButton::clicked, this, [this] { btnZyrCodeClick(); });
    connect(btnMdCode, &QPushButton::clicked, this, [this] { btnMdCodeClick(); });
    connect(btnViewMDBuff, &QPushButton::clicked, this, [this] { btnViewMDBuffClick(); });
    connect(spbComLink, &QToolButton::clicked, this, [this] { spbComLinkClick(); });
    connect(lblCommName, &TClickLabel::clicked, this, [this] { lblCommNameClick(); });
    connect(lblErrRate, &TClickLabel::doubleClicked, this, [this] { lblErrRateDblClick(); });
    connect(iLedTx, &TLed::doubleClicked, this, [this] { iLedTxDblClick(); });
    // A double-click on either LED runs the same handler.
    connect(iLedRx, &TLed::doubleClicked, this, [this] { iLedTxDblClick(); });
    connect(rgLanguage, &TRadioGroup::clicked, this, [this] { rgLanguageClick(); });
    // Pairs each menu action with its handler. The loop captures the member pointer by value and
    // calls it on this window when the action is triggered.
    const std::pair<QAction*, void (TFrmMain::*)()> items[] = {
        {mni1001, &TFrmMain::mni1001Click}, {mni1002, &TFrmMain::mni1002Click},
        {mni2001, &TFrmMain::mni2001Click}, {mni2002, &TFrmMain::mni2002Click},
        {mni2003, &TFrmMain::mni2003Click}, {mni2004, &TFrmMain::mni2004Click},
        {mni2005, &TFrmMain::mni2005Click}, {mni2006, &TFrmMain::mni2006Click},
        {mni2007, &TFrmMain::mni2007Click}, {mni2008, &TFrmMain::mni2008Click},
        {mni3006, &TFrmMain::mni3006Click},
        {mni3001, &TFrmMain::mni3001Click}, {mni3002, &TFrmMain::mni3002Click},
        {mni3003, &TFrmMain::mni3003Click}, {mni3004, &TFrmMain::mni3004Click},
        {mni3005, &TFrmMain::mni3005Click},
        {mni4001, &TFrmMain::mni4001Click}, {mni4002, &TFrmMain::mni4002Click},
        {mni4003, &TFrmMain::mni4003Click}, {mni4004, &TFrmMain::mni4004Click}};
    for (const auto& [action, handler] : items)
        connect(action, &QAction::triggered, this, [this, h = handler] { (this->*h)(); });
}

void TFrmMain::FormCreate()
{
    // Problems met while loading the settings are shown as warnings through the context.
    LoadLocalPara([this](const QString& title, const QString& text) { context_.ShowWarning(title, text); });
    DevAddr = 1;
    cbbSelectZYR->setCurrentIndex(0);
    CurModule = 1;
    pushSelection();
    BuildModuleList();
    PageControl1->setCurrentWidget(TabSheet1);
}

void TFrmMain::FormShow()
{
    // ZYR_VERSION is a string literal supplied at build time.
    pnlVer->setText(QStringLiteral("Ver: ") + QStringLiteral(ZYR_VERSION));
    lblCommName->setText(LocalPara.ComName + QLatin1Char('\n') + QString::number(LocalPara.BaudRate) +
                         QStringLiteral(" bps"));
    shownLink_ = TShownLink{}; // the next tick writes the whole label again
    ApplyMenuVisibility();
    shapeGrids();
    ApplyCaptions();
    rgLanguage->SetItemIndex(LocalPara.Language);
    fillSlot(3, 43, 2, 0);
    checkSavedPort();
}

void TFrmMain::FormClose()
{
    // The order is fixed: the port is closed, then BeforeSave may change the settings, then they
    // are written.
    if (FrmCom) FrmCom->ClosePort();
    if (BeforeSave) BeforeSave();
    SaveLocalPara([this](const QString& title, const QString& text) { context_.ShowWarning(title, text); });
}

void TFrmMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only non-spontaneous shows, those made by the program rather than by the window system, run
    // FormShow, so restoring a minimised window does not refill the labels.
    if (!event->spontaneous()) FormShow();
}

void TFrmMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
    // closed is emitted only after FormClose has closed the port and saved the settings.
    Q_EMIT closed();
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // The port panel lights up under the mouse to show that a click opens the port dialog.
    if (watched == pnlComm && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const bool in = event->type() == QEvent::Enter;
        pnlComm->setFrameStyle(in ? (QFrame::Panel | QFrame::Raised) : QFrame::NoFrame);
        QFont f = lblCommName->font();
        f.setBold(in);
        lblCommName->setFont(f);
        QPalette pal = lblCommName->palette();
        // On leave, the label's text colour goes back to the window palette's own text colour.
        pal.setColor(QPalette::WindowText, in ? QColor(Qt::blue) : palette().color(QPalette::WindowText));
        lblCommName->setPalette(pal);
    }
    // The base filter decides the result, so the hover effect never consumes an event.
    return QMainWindow::eventFilter(watched, event);
}

void TFrmMain::aplctnvnts1Message(QObject*, QEvent* event)
{
    // This fires for a wheel event sent to any object while lstMd has the focus. Setting WheelHold
    // holds the next module-list rebuild for one period.
    if (event->type() == QEvent::Wheel && lstMd && lstMd->hasFocus()) WheelHold = 1;
}

void TFrmMain::SyncDevAddr()
{
    // This only repairs an empty selection by choosing the first entry; DevAddr itself is not
    // changed here.
    if (cbbSelectZYR->currentIndex() < 0) cbbSelectZYR->setCurrentIndex(0);
}
