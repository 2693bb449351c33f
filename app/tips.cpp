#include "app/tips.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <memory>

#include "app/guard.h"
#include "app/flows/settings.h"
#include "app/wizard.h"

namespace {

const char* const TipCaption = "ヒント";
const char* const TipHeading = "便利な使い方";
const char* const TipCheckCaption = "起動時にヒントを表示する";
const char* const TipNextCaption = "次のヒント";
const char* const TipCloseCaption = "閉じる";

QPixmap NewPicture() {
  QPixmap p(32, 32);
  p.fill(Qt::transparent);
  return p;
}

void DrawBulb(QPainter& g) {
  g.setPen(QPen(QColor(120, 90, 0), 1.5));
  g.setBrush(QColor(255, 230, 60));
  g.drawEllipse(QRectF(7, 2, 18, 18));
  g.setBrush(QColor(255, 250, 200));
  g.setPen(Qt::NoPen);
  g.drawEllipse(QRectF(11, 5, 6, 6));
  g.setPen(QPen(QColor(90, 90, 90), 1));
  g.setBrush(QColor(170, 170, 170));
  g.drawRect(QRectF(11.5, 19.5, 9, 8));
  g.drawLine(QPointF(11.5, 22), QPointF(20.5, 22));
  g.drawLine(QPointF(11.5, 25), QPointF(20.5, 25));
  g.setBrush(QColor(80, 80, 80));
  g.drawRect(QRectF(13.5, 27.5, 5, 3));
}

void DrawClown(QPainter& g) {
  g.setPen(QPen(Qt::black, 1));
  g.setBrush(QColor(255, 225, 190));
  g.drawEllipse(QRectF(5, 7, 22, 22));
  g.setBrush(QColor(40, 160, 60));  // hat
  QPolygonF hat;
  hat << QPointF(9, 10) << QPointF(23, 10) << QPointF(16, 0);
  g.drawPolygon(hat);
  g.setBrush(Qt::black);
  g.drawEllipse(QRectF(10, 14, 3, 3));
  g.drawEllipse(QRectF(19, 14, 3, 3));
  g.setBrush(Qt::red);
  g.drawEllipse(QRectF(14, 17, 4, 4));  // nose
  g.setBrush(Qt::NoBrush);
  g.setPen(QPen(Qt::red, 1.5));
  g.drawArc(QRectF(10, 16, 12, 9), 200 * 16, 140 * 16);
}

void DrawQuestion(QPainter& g) {
  g.setPen(QPen(QColor(0, 60, 160), 1));
  g.setBrush(QColor(40, 110, 220));
  g.drawEllipse(QRectF(2, 2, 28, 28));
  QFont f = g.font();
  f.setBold(true);
  f.setPixelSize(22);
  g.setFont(f);
  g.setPen(Qt::white);
  g.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, QStringLiteral("?"));
}

void DrawArrow(QPainter& g) {
  g.setPen(QPen(QColor(0, 90, 0), 1));
  g.setBrush(QColor(60, 180, 60));
  QPolygonF arrow;
  arrow << QPointF(3, 12) << QPointF(17, 12) << QPointF(17, 4) << QPointF(30, 16)
        << QPointF(17, 28) << QPointF(17, 20) << QPointF(3, 20);
  g.drawPolygon(arrow);
}

void DrawTorch(QPainter& g) {
  g.setPen(QPen(QColor(60, 60, 60), 1));
  g.setBrush(QColor(130, 130, 140));
  QPolygonF body;
  body << QPointF(4, 24) << QPointF(16, 12) << QPointF(20, 16) << QPointF(8, 28);
  g.drawPolygon(body);
  g.setBrush(QColor(200, 200, 210));
  QPolygonF head;
  head << QPointF(14, 10) << QPointF(20, 4) << QPointF(28, 12) << QPointF(22, 18);
  g.drawPolygon(head);
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(255, 240, 120, 200));
  QPolygonF beam;
  beam << QPointF(20, 4) << QPointF(31, 0) << QPointF(31, 9) << QPointF(28, 12);
  g.drawPolygon(beam);
}

// The main window's own tip icon: a magnifier over a page, the program's business.
void DrawProgramTip(QPainter& g) {
  g.setPen(QPen(QColor(90, 90, 90), 1));
  g.setBrush(Qt::white);
  g.drawRect(QRectF(3.5, 2.5, 18, 24));
  g.setPen(QPen(QColor(150, 150, 150), 1));
  for (int y = 7; y <= 19; y += 4) g.drawLine(QPointF(7, y), QPointF(18, y));
  g.setPen(QPen(QColor(30, 60, 140), 2.5));
  g.setBrush(QColor(200, 230, 255, 200));
  g.drawEllipse(QRectF(12, 12, 12, 12));
  g.drawLine(QPointF(22.5, 22.5), QPointF(29, 29));
  g.setPen(Qt::NoPen);
  g.setBrush(QColor(255, 220, 40));
  g.drawEllipse(QRectF(15, 15, 4, 4));
}

}  // namespace

QIcon TipIcon(TGlyphStyle Style) {
  QPixmap p = NewPicture();
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  switch (Style) {
    case gsLightBulb: DrawBulb(g); break;
    case gsClown: DrawClown(g); break;
    case gsHelp: DrawQuestion(g); break;
    case gsArrow: DrawArrow(g); break;
    case gsTorch: DrawTorch(g); break;
    case gsCustom: DrawProgramTip(g); break;
  }
  g.end();
  return QIcon(p);
}

// ---------------------------------------------------------------------------------------------
// TTips

TTips::TTips(QObject* Owner) : QObject(Owner) {
  setObjectName(QStringLiteral("Tips"));
  CurrentTip = -1;
  ShowOnStartup = true;
}

TTips::~TTips() {
  // The dialog belongs to the application, not to the component; it goes with it all the same,
  // since it calls back into it.
  delete FDialog.data();
}

void TTips::SetCurrentTip(int32_t Value) {
  CurrentTip = Value;
  if (!Loading && CurrentTip > FTips.size() - 1) CurrentTip = 0;
  if (FDialog) FDialog->TipLabel->setText(CurrentText());
}

QString TTips::CurrentText() const {
  // An index outside the list (below 0, or 0 on an empty list) shows nothing.
  if (CurrentTip < 0 || CurrentTip >= FTips.size()) return QString();
  return FTips.at(CurrentTip);
}

void TTips::SetTips(const QStringList& Value) {
  FTips = Value;
  if (CurrentTip > FTips.size() - 1) CurrentTip = static_cast<int32_t>(FTips.size()) - 1;
}

void TTips::SetGlyph(const QIcon& Value) {
  FGlyph = Value;
  GlyphStyle = gsCustom;
}

QIcon TTips::GlyphIcon() const { return GlyphStyle == gsCustom ? FGlyph : TipIcon(GlyphStyle); }

void TTips::Loaded() {
  Loading = false;
  ReadRegistryTips();
}

void TTips::ReadRegistryTips() {
  if (!UseRegistry || RegParentKey.trimmed().isEmpty() || RegSubKey.trimmed().isEmpty()) return;
  // The key names the store as the registry does ("Software\Maker\Product"): its last two
  // parts are the maker and the product of the user's settings store.
  QStringList parts = RegParentKey.trimmed().split(QLatin1Char('\\'), Qt::SkipEmptyParts);
  QString product = parts.size() >= 2 ? parts.last() : QString();
  QString maker = parts.size() >= 2 ? parts.at(parts.size() - 2) : parts.value(0);
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, maker, product);
  store.beginGroup(RegSubKey.trimmed());
  for (const QString& name : store.childKeys()) FTips << store.value(name).toString();
  store.endGroup();
}

void TTips::ShowDialog() {
  SetCurrentTip(CurrentTip);
  if (FDialog) {
    FDialog->raise();
    FDialog->activateWindow();
    return;
  }
  // Built in full before the component keeps it: a failure frees the half-built dialog.
  auto dialog = std::make_unique<TTipDialog>(this);
  dialog->TipLabel->setText(CurrentText());
  dialog->CheckBox->setChecked(ShowOnStartup);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    dialog->move(screen->availableGeometry().center() - dialog->rect().center());
  // A modal window that runs now (the wizard) would block every other window of the program;
  // as a window that belongs to it the tip stays usable, and it still outlives it.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal && modal->windowHandle()) {
    dialog->winId();
    dialog->windowHandle()->setTransientParent(modal->windowHandle());
  }
  FDialog = dialog.release();
  FDialog->show();
  FDialog->NextButton->setFocus();
  FDialog->activateWindow();
}

void TTips::NextButtonClick() {
  SetCurrentTip(CurrentTip + 1);
  if (OnNextTip) OnNextTip();
}

void TTips::CheckBoxClick() {
  if (FDialog) ShowOnStartup = FDialog->CheckBox->isChecked();
}

void TTips::CloseButtonClick() {
  if (OnCloseDialog) OnCloseDialog();
  TTipDialog* dialog = FDialog;
  FDialog = nullptr;
  if (dialog) {
    dialog->Closing = true;
    dialog->hide();
    dialog->deleteLater();
  }
}

// ---------------------------------------------------------------------------------------------
// TTipDialog

TTipDialog::TTipDialog(TTips* Owner)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint),
      Tips(Owner) {
  setObjectName(QStringLiteral("TDailyTip"));
  setWindowTitle(QString::fromUtf8(TipCaption));
  setModal(false);
  setFixedSize(337, 231);

  Bevel = new QFrame(this);
  Bevel->setObjectName(QStringLiteral("Bevel"));
  Bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Bevel->setGeometry(8, 8, 321, 185);
  PaintBox = new QWidget(this);
  PaintBox->setObjectName(QStringLiteral("PaintBox"));
  PaintBox->setGeometry(16, 16, 305, 169);
  PaintBox->installEventFilter(this);
  TipLabel = new QLabel(this);
  TipLabel->setObjectName(QStringLiteral("TipLabel"));
  TipLabel->setGeometry(24, 72, 289, 105);
  TipLabel->setWordWrap(true);
  TipLabel->setTextFormat(Qt::PlainText);
  TipLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette white = TipLabel->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  TipLabel->setPalette(white);
  CheckBox = new QCheckBox(QString::fromUtf8(TipCheckCaption), this);
  CheckBox->setObjectName(QStringLiteral("CheckBox"));
  CheckBox->setGeometry(8, 203, 150, 17);
  // The caption shows in full within its width: a font too wide for it steps down a little.
  for (QFont f = CheckBox->font(); CheckBox->sizeHint().width() > 150 && f.pixelSize() != 9;) {
    f.setPixelSize(QFontInfo(f).pixelSize() - 1);
    CheckBox->setFont(f);
  }
  NextButton = new QPushButton(QString::fromUtf8(TipNextCaption), this);
  NextButton->setObjectName(QStringLiteral("NextButton"));
  NextButton->setGeometry(160, 200, 81, 23);
  CloseButton = new QPushButton(QString::fromUtf8(TipCloseCaption), this);
  CloseButton->setObjectName(QStringLiteral("CloseButton"));
  CloseButton->setGeometry(248, 200, 81, 23);
  // The label stands over the panel, which paints under it.
  PaintBox->lower();
  Bevel->lower();

  connect(CheckBox, &QCheckBox::clicked, this,
          [this] { RunGuarded("CheckBoxClick", [&] { Tips->CheckBoxClick(); }, this); });
  connect(NextButton, &QPushButton::clicked, this,
          [this] { RunGuarded("NextButtonClick", [&] { Tips->NextButtonClick(); }, this); });
  connect(CloseButton, &QPushButton::clicked, this,
          [this] { RunGuarded("CloseButtonClick", [&] { Tips->CloseButtonClick(); }, this); });
}

bool TTipDialog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == PaintBox && Event->type() == QEvent::Paint) {
    PaintPanel();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TTipDialog::PaintPanel() {
  // Drawn off-screen first, then copied onto the panel in one piece.
  QPixmap picture(PaintBox->size());
  picture.fill(Qt::white);
  QPainter g(&picture);
  g.setPen(Qt::black);
  g.drawRect(0, 0, picture.width() - 1, picture.height() - 1);
  Tips->GlyphIcon().paint(&g, QRect(8, 8, 32, 32));
  QFont heading = QApplication::font();
  heading.setBold(true);
  g.setFont(heading);
  g.drawText(QRect(48, 16, picture.width() - 56, 24), Qt::AlignLeft | Qt::AlignTop,
             QString::fromUtf8(TipHeading));
  g.end();
  QPainter panel(PaintBox);
  panel.drawPixmap(0, 0, picture);
}

void TTipDialog::reject() {
  // Esc or the window manager: the same as the Close button, so that the setting is kept.
  if (Closing) return;
  RunGuarded("CloseButtonClick", [&] { Tips->CloseButtonClick(); }, this);
}

void TTipDialog::closeEvent(QCloseEvent* Event) {
  if (!Closing) RunGuarded("CloseButtonClick", [&] { Tips->CloseButtonClick(); }, this);
  Event->accept();
}

// ---------------------------------------------------------------------------------------------
// The main window's instance

TTips* CreateMainTips(TFormMain* Main) {
  auto* tips = new TTips(Main);
  tips->setObjectName(QStringLiteral("Tips1"));
  tips->Loading = true;
  tips->SetCurrentTip(1);
  tips->SetGlyph(TipIcon(gsCustom));
  tips->ShowOnStartup = true;
  tips->UseRegistry = false;
  const QString support = QStringLiteral("サポート情報は、 ") +
                          QString::fromLatin1(TFormWizard::SupportPage) +
                          QStringLiteral(" をご覧ください。");
  tips->SetTips({
      QStringLiteral("検索するファイルの種類を減らすことにより検索速度が上がります。"),
      QStringLiteral("検索結果の一覧では、ヘッダーをクリックすることによって名前、フォルダ、サイズなどでソートすることができます。"),
      QStringLiteral("検索結果の一覧では、ファイルサイズでソートすることもできます。サイズの大きいファイルは、一般的にユーザが作成したものです。"),
      QStringLiteral("検索で見つかったファイルを、すべて復活するためには、そのトップレベル(例.「JPEG」)のファイルの種類をチェックします。"),
      QStringLiteral("CTRLキーを押しながらクリックすると複数のファイルを選択できます。その状態でスペースキーを入力すると復活したいファイルの選択が一括で出来ます。\u3000"),
      QStringLiteral("削除ファイルの検索結果画面は矢印キーを使用して移動することができます。"),
      QStringLiteral("検索中でも、結果を見ることができます。対象となるファイルを見つけたらすぐに検索を中止して復活することができます。"),
      QStringLiteral("復活したファイルを保存するドライブをお探しでしたら、USBドライブを試してはいかがでしょうか。安くて効率的な記憶装置です。"),
      QStringLiteral("重要なデータをうっかり削除しまった場合\uFF64より効果的にデータ復活を行うため他のアプリケーションの使用やファイルの保存\uFF64パソコンの再起動はなるべく控えてください。"),
      support,
      QStringLiteral("ファイルをうっかり移動させてしまって見つからないとき（削除していない時）作業フォルダ（例．C:\\Documents and Settings ）を追加してください。"),
      support,
  });
  tips->OnNextTip = [Main] { Main->Tips1NextTip(); };
  tips->OnCloseDialog = [Main] { Main->Tips1CloseDialog(); };
  tips->Loaded();
  return tips;
}
