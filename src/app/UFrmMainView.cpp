// The main window's captions and the copy of the device and module records into the view.
#include "app/UFrmMain.h"

#include "model/UShareData.h"
#include "model/uDataFunc.h"
#include "ui/uShowText.h"
#include "ui/uStringGrid.h"
#include "ui/uViewFormat.h"
#include "ui/uWindowCaptions.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <cmath>

namespace {
// One heading in both languages; tr2 picks the one LangText chooses for the current language.
struct TCaption {
    const char* en;
    const char* zh;
};

// Headings of the AC grid's rows 1 to 12, in the order RefreshView fills those rows. shapeGrids
// gives the grid 13 rows: row 0 holds the column headings.
const TCaption AcHeadings[12] = {
    {"Input Volt.(V)", "输入电压(V) "},        {"Input Current(A)", "输入电流(A)"},
    {"Input Frequence(Hz)", "输入频率(Hz)"},   {"PFC", "输入功因"},
    {"Output Volt.(V)", "输出电压(V)"},        {"Output Current(A)", "输出电流(A)"},
    {"Outpur Frenquence(Hz)", "输出频率(Hz)"}, {"Active Power(kW)", "输出有功功率(kW)"},
    {"Load percent(%)", "负载率(%)"},          {"Load Peak Rate", "负载峰值比"},
    {"Bypass Volt.(V)", "旁路电压(V)"},        {"Bypass Frequence(Hz)", "旁路频率(Hz)"},
};

// Headings of the DC grid's rows 1 to 7; its grid is shaped with 8 rows.
const TCaption DcHeadings[7] = {
    {"Battery Volt.(V)", "电池电压(V)"},
    {"Battery Discharge current(A)", "电池放电电流(A)"},
    {"Battery Charge current(A)", "电池充电电流(A)"},
    {"Battery Charging Rate(%)", "电池充电率"},
    {"Battery Support(Min)", "电池后备时间"},
    {"Battery Temperature ℃", "电池温度"},
    {"Inside Temperature ℃", "环境温度"},
};

// Headings of the module grid's rows 1 to 11; its grid is shaped with 12 rows.
const TCaption ModuleHeadings[11] = {
    {"Invert Volt.(V) ", "逆变电压(V) "},     {"Invert Current(A)", "逆变电流流(A)"},
    {"Invert Frequency(Hz)", "逆变频率(Hz)"}, {"(Invert)DC BUS Volt.(V)", "(逆变)母线电压(V)"},
    {"DC BUS Volt.(V)", "母线电压(V)"},       {"Temperature ℃", "温度"},
    {"Batter Volt.(V)", "电池组电压(V)"},     {"Batter Discharg(A)", "电池放电电流(A)"},
    {"Batter Charg(A)", "电池充电电流(A)"},   {"Charging rate(%)", "充电率(%)"},
    {"Remain Time(min)", "剩余时间(分钟)"},
};

QString tr2(const TCaption& c) { return LangText(c.en, c.zh); }

// Column 0 takes the row headings from row 1 down, and row 0 takes the column headings from column
// 1 across. Cell (0,0) is left as it is. SetCell takes the column before the row.
void setHeadings(QTableWidget* grid, const TCaption* rows, int rowCount, const QStringList& cols)
{
    for (int r = 0; r < rowCount; ++r) SetCell(grid, 0, r + 1, tr2(rows[r]));
    for (int c = 0; c < cols.size(); ++c) SetCell(grid, c + 1, 0, cols[c]);
}

using TShownValues = std::unordered_map<const QTableWidget*, std::vector<double>>;

// Keeps the last value written to each cell, per grid and row by row, so that a cell's text is
// formatted and set only when its value changes. The cache is sized at first use to rows × columns
// and filled with NaN, so the first value always shows. Example: in the 4-column AC grid, row 2,
// column 3 is entry 2×4+3 = 11. A cell outside the grid makes at() throw.
void put(TShownValues& shown, QTableWidget* g, int col, int row, double v, int digits = 1)
{
    std::vector<double>& cells = shown[g];
    const int cols = g->columnCount();
    if (cells.empty()) cells.assign(size_t(g->rowCount()) * size_t(cols), std::nan(""));
    double& cell = cells.at(size_t(row) * size_t(cols) + size_t(col));
    if (cell == v) return; // NaN, nothing shown yet, never compares equal
    SetCell(g, col, row, FloatText(v, digits));
    cell = v;
}

// Puts v[0..n-1] into columns 1..n of one row. Every value gets put's default of one decimal.
void putRow(TShownValues& shown, QTableWidget* g, int row, const double* v, int n)
{
    for (int i = 0; i < n; ++i) put(shown, g, i + 1, row, v[i]);
}
} // namespace

// Fonts are changed before the heading widths are measured, so that the measurement uses the font
// the grid will draw with. Any width the heading column gains over its minimum is added to the
// grid's overall width. Example: an AC heading needing 150 px makes ac0 150 and the grid 280+30 =
// 310 wide.
void TFrmMain::shapeGrids()
{
    // The heading column grows when a heading needs more room than its width in this font, so
    // that no heading is cut off in either language.
    auto fitted = [](QTableWidget* g, int w, const TCaption* rows, int n) {
        // Both languages are measured whichever one is shown, with 8 px of margin. The column is
        // never narrower than the minimum w it is given.
        const QFontMetrics fm(g->font());
        for (int i = 0; i < n; ++i) {
            w = std::max(w, fm.horizontalAdvance(QString::fromUtf8(rows[i].en)) + 8);
            w = std::max(w, fm.horizontalAdvance(QString::fromUtf8(rows[i].zh)) + 8);
        }
        return w;
    };
    // Plain digits and headings need no complex shaping. The live grids redraw several cells
    // with every reply, and without shaping their drawing takes a quarter fewer instructions.
    for (QTableWidget* g : {sgrdUPS_AC, sgrdUPS_DC, sgrdModule}) {
        QFont f = g->font();
        f.setStyleStrategy(QFont::PreferNoShaping);
        g->setFont(f);
    }
    const int ac0 = fitted(sgrdUPS_AC, 120, AcHeadings, 12);
    const int acWidths[4] = {ac0, 50, 50, 50};
    ShapeGrid(sgrdUPS_AC, 4, 13, acWidths, 280 + ac0 - 120, 250);
    const int dc0 = fitted(sgrdUPS_DC, 140, DcHeadings, 7);
    const int dcWidths[3] = {dc0, 50, 50};
    ShapeGrid(sgrdUPS_DC, 3, 8, dcWidths, 250 + dc0 - 140, 155);
    const int md0 = fitted(sgrdModule, 120, ModuleHeadings, 11);
    const int mdWidths[4] = {md0, 50, 50, 50};
    ShapeGrid(sgrdModule, 4, 12, mdWidths, 300 + md0 - 120, 230);
    // Must follow ShapeGrid: the page positions are computed from the grids' new geometry.
    placePageContents();
}

// The pages are laid out from the grids' widths, which depend on the headings' font.
void TFrmMain::placePageContents()
{
    // The right-hand groups take whatever width is left of this page width, 4 px short of its
    // edge.
    const int pageWidth = 726;
    const int gap = 10;
    sgrdUPS_AC->move(8, 8);
    // Placed after the AC grid has moved, because its left edge is read from the AC grid's
    // geometry.
    sgrdUPS_DC->move(sgrdUPS_AC->geometry().right() + gap, 8);
    const QRect dc = sgrdUPS_DC->geometry();
    edtSysState->setGeometry(dc.left(), dc.bottom() + 8, dc.width(), 26);
    const int typeLeft = dc.right() + gap;
    // The type group runs from just right of the DC grid to 4 px before the page width, and its
    // three children are sized to its inner width.
    grpTypeInfo->setGeometry(typeLeft, 8, pageWidth - typeLeft - 4, 130);
    const int inner = grpTypeInfo->width() - 20;
    edtTypeInfo->setGeometry(10, 24, inner, 26);
    edtMdRate->setGeometry(10, 56, inner, 26);
    btnRead->setGeometry(10, 90, inner, 30);
    const int codeTop = sgrdUPS_AC->geometry().bottom() + 10;
    grp1->move(8, codeTop);
    btnZyrCode->move(grp1->geometry().right() + gap, codeTop + 36);

    // The module list is not moved here; the module grid goes gap pixels to its right, and
    // everything else on the page hangs off that grid.
    sgrdModule->move(lstMd->geometry().right() + gap, 40);
    const QRect md = sgrdModule->geometry();
    edtMdState->setGeometry(md.left(), 8, md.width(), 26);
    grp2->setGeometry(md.left(), md.bottom() + 8, 300, 96);
    btnMdCode->move(grp2->geometry().right() + gap, grp2->y() + 36);
    const int countLeft = md.right() + gap;
    const int countWidth = pageWidth - countLeft - 4;
    grp3->setGeometry(countLeft, 8, countWidth, 200);
    const QList<QLineEdit*> counts = {edtErrRate, edtSend, edtAcpt, edtAckOk};
    // The four counters are stacked 32 px apart from y 27, each 68 px wide and ending 10 px before
    // the group's right edge.
    for (int i = 0; i < counts.size(); ++i) counts[i]->setGeometry(countWidth - 78, 27 + i * 32, 68, 26);
    btnReCnt->setGeometry(10, 160, countWidth - 20, 28);
    btnViewMDBuff->setGeometry(countLeft, 216, countWidth, 30);
    lblTest01->move(countLeft, 256);
}

// Sets every caption, menu entry and tooltip in the current language. It also redraws the status
// line and the grid headings, so those follow the language too.
void TFrmMain::ApplyCaptions()
{
    setWindowTitle(WindowCaptionText(objectName()));
    lbDevID->setText(LangText("Device Addr.", "设备地址"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), LangText("System", "系统"));
    mni1000->setTitle(LangText("System", "系统"));
    mni1001->setText(LangText("Set Port", "通讯端口"));
    mni1002->setText(LangText("Exit", "退出"));
    mni2000->setTitle(LangText("Setting", "设置"));
    mni2001->setText(LangText("UPS parameter", "UPS参数"));
    mni2002->setText(LangText("ZYR Config", "ZRY配置"));
    mni2003->setText(LangText("Alarm Mask", "掩码维护"));
    mni2004->setText(LangText("OPTION Port Config", "OPTION端口配置"));
    mni2005->setText(LangText("Modbus View", "Modbus View"));
    mni2006->setText(LangText("UPS Runtime", "UPS运行时间"));
    mni2007->setText(LangText("Save settings…", "保存设置…"));
    mni2008->setText(LangText("Restore settings…", "恢复设置…"));
    mni3000->setTitle(LangText("Tools", "工具"));
    mni3001->setText(LangText("Record", "历史记录"));
    mni3002->setText(LangText("IAP", "在线升级"));
    mni3003->setText(LangText("Correct", "校准"));
    mni3004->setText(LangText("Test", "测试"));
    mni3005->setText(LangText("Trend", "趋势图"));
    mni3006->setText(LangText("Journal", "服务日志"));
    mni4000->setTitle(LangText("Help", "帮助"));
    mni4001->setText(LangText("About", "关于"));
    mni4004->setText(LangText("Guide", "使用指南"));
    mni4002->setText(LangText("Comm Track", "通讯跟踪"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet2), LangText("Module", "模块"));
    lbModuleIdx->setText(LangText("Module Index", "模块序号"));
    iLedTx->setToolTip(LangText("Transmit", "发送"));
    iLedRx->setToolTip(LangText("Receive", "接收"));
    showStatus();

    // The leading blanks push the column letters toward the middle of the 50 px value columns.
    const QStringList abc = {QStringLiteral("     A"), QStringLiteral("     B"), QStringLiteral("     C")};
    setHeadings(sgrdUPS_AC, AcHeadings, 12, abc);
    setHeadings(sgrdUPS_DC, DcHeadings, 7, {QStringLiteral("     +"), QStringLiteral("     -")});
    setHeadings(sgrdModule, ModuleHeadings, 11, abc);
}

// Copies the selected cabinet's record into the grids and fields. Grid cells go through put, so
// only changed values are redrawn. The count passed to putRow is the number of columns filled: 3
// per phase on the AC and module grids, 2 (+ and −) on the DC grid. Frequencies and the single DC
// values go to column 1 only.
void TFrmMain::RefreshView()
{
    const TCabinetValues& values = shown_();
    const TUpsData& u = values.UpsData;
    QTableWidget* ac = sgrdUPS_AC;
    putRow(shownValues_, ac, 1, u.InVolt, 3);
    putRow(shownValues_, ac, 2, u.InCurr, 3);
    put(shownValues_, ac, 1, 3, u.InFreq);
    putRow(shownValues_, ac, 4, u.InPF, 3);
    putRow(shownValues_, ac, 5, u.OutVolt, 3);
    putRow(shownValues_, ac, 6, u.OutCurr, 3);
    put(shownValues_, ac, 1, 7, u.OutFreq);
    putRow(shownValues_, ac, 8, u.OutPower, 3);
    putRow(shownValues_, ac, 9, u.LoadPct, 3);
    putRow(shownValues_, ac, 10, u.LoadPeak, 3);
    putRow(shownValues_, ac, 11, u.BpsVolt, 3);
    put(shownValues_, ac, 1, 12, u.BpsFreq);

    QTableWidget* dc = sgrdUPS_DC;
    putRow(shownValues_, dc, 1, u.BattVolt, 2);
    putRow(shownValues_, dc, 2, u.BattDisCurr, 2);
    putRow(shownValues_, dc, 3, u.BattChgCurr, 2);
    put(shownValues_, dc, 1, 4, u.BattChgRate);
    put(shownValues_, dc, 1, 5, u.BattSupport);
    put(shownValues_, dc, 1, 6, u.BattTemp);
    put(shownValues_, dc, 1, 7, u.InsideTemp);

    const TStatusBlock& s = u.Status;
    cabinetWords_.Show(s);
    ShowText(edtSysState, StateText(u.SysState));

    // A copy, so that blanking it below leaves the shared record untouched. A module number
    // outside 1..ModuleCount shows module 1.
    TModuleData m = values.ModuleData[CurModule >= 1 && CurModule <= ModuleCount ? CurModule : 1];
    // Right after ClearModuleValues picks a module, every other value is shown from a
    // default-constructed TModuleData, so the previous module's figures do not stay up as if they
    // were this one's.
    if (blankModule_ != 0 && blankModule_ == CurModule) {
        // Battery values and the state stay until the module's reply replaces them.
        TModuleData blank;
        for (int i = 0; i < 2; ++i) {
            blank.BattVolt[i] = m.BattVolt[i];
            blank.BattDisCurr[i] = m.BattDisCurr[i];
            blank.BattChgCurr[i] = m.BattChgCurr[i];
        }
        blank.ChgRate = m.ChgRate;
        blank.RemainTime = m.RemainTime;
        blank.ModState = m.ModState;
        blank.Status.State = m.Status.State;
        blank.Status.SupplyMode = m.Status.SupplyMode;
        blank.Status.InvMode = m.Status.InvMode;
        m = blank;
    }
    QTableWidget* md = sgrdModule;
    putRow(shownValues_, md, 1, m.InvVolt, 3);
    putRow(shownValues_, md, 2, m.InvCurr, 3);
    put(shownValues_, md, 1, 3, m.InvFreq);
    putRow(shownValues_, md, 4, m.BusVolt, 2);
    putRow(shownValues_, md, 5, m.DcBusVolt, 2);
    putRow(shownValues_, md, 6, m.Temp, 2);
    putRow(shownValues_, md, 7, m.BattVolt, 2);
    putRow(shownValues_, md, 8, m.BattDisCurr, 2);
    putRow(shownValues_, md, 9, m.BattChgCurr, 2);
    // Charge rate and remaining time are shown without decimals.
    put(shownValues_, md, 1, 10, m.ChgRate, 0);
    put(shownValues_, md, 1, 11, m.RemainTime, 0);

    moduleWords_.Show(m.Status);
    ShowText(edtMdState, StateText(m.ModState));
    ShowText(edtSend, QString::number(m.MdSend));
    ShowText(edtAcpt, QString::number(m.MdAccept));
    ShowText(edtAckOk, QString::number(m.MdAckOk));
    ShowText(edtErrRate, ModuleErrRateText(m.MdSend, m.MdAckOk));

    // Fixed places in the configuration bytes: version text of 10 bytes at 25 and type of 3 at 41.
    // The rating is bytes 45 (high) and 46 (low); for example, 1 and 44 give 256+44 = 300.
    ShowText(edtUpsVer, FieldText(values.CfgRx + 25, 10));
    ShowText(edtTypeInfo, FieldText(values.CfgRx + 41, 3));
    ShowText(edtMdRate, QString::number(256 * values.CfgRx[45] + values.CfgRx[46]));
    // Emitted after each refresh, whether or not any cell changed.
    Q_EMIT viewRefreshed();
}

// Empties every value cell and keeps the headings in row 0 and column 0.
void TFrmMain::ClearLiveView(const QString& port)
{
    for (QTableWidget* g : {sgrdUPS_AC, sgrdUPS_DC, sgrdModule})
        for (int r = 1; r < g->rowCount(); ++r)
            for (int c = 1; c < g->columnCount(); ++c) SetCell(g, c, r, QString());
    // The cache must go with the cells. Otherwise put would see an unchanged value after
    // reconnecting and leave its cell blank.
    shownValues_.clear();
    for (QLineEdit* e :
         {mdtCmmStaH,       mdtCmmStaL,       mdtInvStaH,       mdtInvStaL,       mdtCmmAlmH,
          mdtCmmAlmL,       mdtInvAlmH,       mdtInvAlmL,       mdtSysSta,        mdtSysAlm,
          mdt_MdCMMStatusH, mdt_MdCMMStatusL, mdt_MdINVStatusH, mdt_MdINVStatusL, mdt_MdCMMAlarmH,
          mdt_MdCMMAlarmL,  mdt_MdINVAlarmH,  mdt_MdINVAlarmL,  edtSend,          edtAcpt,
          edtAckOk,         edtErrRate})
        e->clear();
    // Both state fields name the lost port in place of the last state shown.
    const QString state = LangText("%1 lost", "%1 已断开").arg(port);
    edtSysState->setText(state);
    edtMdState->setText(state);
    // A change told before the loss must not bring the old values back.
    tmrRepaint->stop();
}
