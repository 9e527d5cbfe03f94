#include "ui/settings_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <limits>

#include "engine/encoding.h"
#include "engine/typed_values.h"
#include "ui/aligned_boxes.h"

namespace kelvane {

namespace {

// The formats and the newlines in the order of their drop-downs.
constexpr std::array kFormats{OutputFormat::kBlank, OutputFormat::kTsv, OutputFormat::kCsv};
constexpr std::array kNewlines{Newline::kCrLf, Newline::kLf};
// The decimal marks in the order of their drop-down, each shown as an amount grouped as a
// listing with that mark would group it; 0 is none. Two ways of grouping share the mark ','.
struct DecimalMarkChoice {
  char mark;
  const char* shown;
};
constexpr std::array<DecimalMarkChoice, 4> kDecimalMarks{
    {{0, "none"}, {'.', "1,234.56"}, {',', "1.234,56"}, {',', "1 234,56"}}};
// The date styles the drop-down offers; any other can be typed.
constexpr std::array kDateStyles{"DD.MM.YYYY", "DD.MM.YY", "MM/DD/YYYY", "MM/DD/YY",
                                 "YYYY-MM-DD", "YYYYMMDD", "DD-MON-YY",  "DD-MON-YYYY"};

// A value that is not in the array gives 0, the first item of the drop-down; kLf in kNewlines
// gives 1.
template <typename T, std::size_t N>
int IndexOf(const std::array<T, N>& values, T value) {
  const auto found = std::find(values.begin(), values.end(), value);
  return found == values.end() ? 0 : static_cast<int>(found - values.begin());
}

// The index is clamped because a drop-down with nothing selected gives -1: in kNewlines, -1 gives
// kCrLf and 5 would give kLf.
template <typename T, std::size_t N>
T At(const std::array<T, N>& values, int index) {
  return values[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(N) - 1))];
}

QHBoxLayout* NewRow(QWidget* page) {
  auto* row = new QHBoxLayout(page);
  row->setContentsMargins(0, 0, 0, 0);
  return row;
}

QCheckBox* NewCheckBox(const QString& text, const char* name, const QString& tip, QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(QLatin1String(name));
  box->setToolTip(tip);
  return box;
}

}  // namespace

SettingsPanel::SettingsPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Settings"));
  SettingsToggle = new QToolButton(this);
  SettingsToggle->setObjectName(QStringLiteral("SettingsToggle"));
  SettingsToggle->setText(QStringLiteral("Settings"));
  SettingsToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  SettingsToggle->setCheckable(true);
  SettingsToggle->setChecked(true);
  SettingsToggle->setArrowType(Qt::DownArrow);
  SettingsToggle->setAutoRaise(true);
  SettingsToggle->setToolTip(QStringLiteral("Shows or folds away the settings of the runs"));
  SettingsPages = new QTabBar(this);
  SettingsPages->setObjectName(QStringLiteral("SettingsPages"));
  SettingsPages->setDrawBase(false);
  SettingsPages->setExpanding(false);
  SettingsSummary = new QLabel(this);
  SettingsSummary->setObjectName(QStringLiteral("SettingsSummary"));
  SettingsSummary->setTextFormat(Qt::PlainText);
  // A long pattern is cut at the panel's edge rather than widening the window.
  SettingsSummary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  SettingsPage = new QStackedWidget(this);
  SettingsPage->setObjectName(QStringLiteral("SettingsPage"));

  // The values carried from header lines: a second mask, at the row's left edge so that its
  // columns can stand under the mask box's, and its patterns.
  auto* carry = new QWidget(this);
  carry->setObjectName(QStringLiteral("CarryRow"));
  QHBoxLayout* row = NewRow(carry);
  const int gap = fontMetrics().averageCharWidth();
  const auto carry_labelled = [row, carry, gap](QWidget* control, const QString& label) {
    auto* shown = new QLabel(label, carry);
    shown->setBuddy(control);
    row->addSpacing(gap);
    row->addWidget(shown);
    row->addWidget(control);
  };
  CarryMask = new MaskBox(carry);
  CarryMask->setObjectName(QStringLiteral("CarryMaskBox"));
  ColumnLineEdit* carry_mask = CarryMask->edit();
  carry_mask->setObjectName(QStringLiteral("CarryMask"));
  // Qt's default limit of 32767 characters would cut long masks.
  carry_mask->setMaxLength(std::numeric_limits<int>::max());
  carry_mask->setPlaceholderText(QStringLiteral("the columns to carry from each carry line"));
  carry_mask->setToolTip(
      QStringLiteral("A second mask, typed as the mask is: its columns of each carry line are "
                     "written with every line after it; empty for none"));
  row->addWidget(CarryMask, 1);
  auto* carry_label = new QLabel(QStringLiteral("Carry mask"), carry);
  carry_label->setBuddy(carry_mask);
  row->addWidget(carry_label);
  CarryWhen = new QLineEdit(carry);
  CarryWhen->setObjectName(QStringLiteral("CarryWhen"));
  CarryWhen->setPlaceholderText(QStringLiteral("no carry line"));
  CarryWhen->setToolTip(
      QStringLiteral("A regular expression: the lines it matches are carry lines, whose values "
                     "go onto the lines after them; they are not written"));
  carry_labelled(CarryWhen, QStringLiteral("Carry &when"));
  CarryClear = new QLineEdit(carry);
  CarryClear->setObjectName(QStringLiteral("CarryClear"));
  CarryClear->setPlaceholderText(QStringLiteral("no line"));
  CarryClear->setToolTip(
      QStringLiteral("A regular expression: a line it matches empties the carried values"));
  carry_labelled(CarryClear, QStringLiteral("Clear when"));
  CarryLast = new QComboBox(carry);
  CarryLast->setObjectName(QStringLiteral("CarryLast"));
  CarryLast->addItems({QStringLiteral("first"), QStringLiteral("last")});
  CarryLast->setToolTip(QStringLiteral(
      "Whether the carried values are written before each line's own fields or after them"));
  carry_labelled(CarryLast, QStringLiteral("&Values go"));

  // Which lines a run writes.
  auto* lines = new QWidget(SettingsPage);
  SettingsPages->addTab(QStringLiteral("Lines"));
  SettingsPage->addWidget(lines);
  row = NewRow(lines);
  Keep = new QLineEdit(lines);
  Keep->setObjectName(QStringLiteral("Keep"));
  Keep->setPlaceholderText(QStringLiteral("every line"));
  Keep->setToolTip(QStringLiteral("A regular expression: only the lines it matches are written"));
  AddLabelled(Keep, QStringLiteral("&Keep"), 0, row);
  row->setStretchFactor(Keep, 1);
  Skip = new QLineEdit(lines);
  Skip->setObjectName(QStringLiteral("Skip"));
  Skip->setPlaceholderText(QStringLiteral("no line"));
  Skip->setToolTip(QStringLiteral("A regular expression: the lines it matches are not written"));
  AddLabelled(Skip, QStringLiteral("&Skip"), 0, row);
  row->setStretchFactor(Skip, 1);
  IgnoreFormFeeds = NewCheckBox(
      QStringLiteral("&Ignore form feeds"), "IgnoreFormFeeds",
      QStringLiteral("Takes the form feeds off the start of each line, before all else"), lines);
  row->addWidget(IgnoreFormFeeds);
  AddJump(IgnoreFormFeeds, IgnoreFormFeeds->text(), 0);

  // What a run writes.
  auto* output = new QWidget(SettingsPage);
  SettingsPages->addTab(QStringLiteral("Output"));
  SettingsPage->addWidget(output);
  row = NewRow(output);
  Format = new QComboBox(output);
  Format->setObjectName(QStringLiteral("Format"));
  for (const OutputFormat format : kFormats) {
    Format->addItem(QString::fromLatin1(FormatName(format)));
  }
  Format->setToolTip(
      QStringLiteral("How the mask joins its columns: by a blank, by a tab, or as CSV fields"));
  AddLabelled(Format, QStringLiteral("F&ormat"), 1, row);
  Trim = NewCheckBox(QStringLiteral("&Trim"), "Trim",
                     QStringLiteral("Takes the blanks off both ends of each column"), output);
  row->addWidget(Trim);
  AddJump(Trim, Trim->text(), 1);
  row->addSpacing(Trim->fontMetrics().averageCharWidth() * 2);
  OutputNewline = new QComboBox(output);
  OutputNewline->setObjectName(QStringLiteral("OutputNewline"));
  OutputNewline->addItems({QStringLiteral("CR LF"), QStringLiteral("LF")});
  OutputNewline->setToolTip(QStringLiteral("What ends each line the runs write"));
  AddLabelled(OutputNewline, QStringLiteral("Output line en&ds"), 1, row);
  row->addStretch(1);

  // How a run reads its input.
  auto* input = new QWidget(SettingsPage);
  SettingsPages->addTab(QStringLiteral("Input"));
  SettingsPage->addWidget(input);
  row = NewRow(input);
  Encoding = new QComboBox(input);
  Encoding->setObjectName(QStringLiteral("Encoding"));
  for (const EncodingRecord& encoding : Encodings()) {
    Encoding->addItem(QString::fromLatin1(encoding.name));
  }
  Encoding->setToolTip(QStringLiteral("How the input's bytes are read as characters"));
  AddLabelled(Encoding, QStringLiteral("&Encoding"), 2, row);
  LfEndsLines = NewCheckBox(QStringLiteral("LF &also ends a line"), "LfEndsLines",
                            QStringLiteral("A lone LF ends an input line too; changing it reads "
                                           "the input again from its first line"),
                            input);
  row->addWidget(LfEndsLines);
  AddJump(LfEndsLines, LfEndsLines->text(), 2);
  row->addStretch(1);

  // How the mask makes columns, and what names them.
  auto* columns = new QWidget(SettingsPage);
  SettingsPages->addTab(QStringLiteral("Columns"));
  SettingsPage->addWidget(columns);
  row = NewRow(columns);
  ByLetter = NewCheckBox(QStringLiteral("&By letter"), "ByLetter",
                         QStringLiteral("A new letter in the mask starts a new column, so that "
                                        "AAAABBBB is two columns that touch"),
                         columns);
  row->addWidget(ByLetter);
  AddJump(ByLetter, ByLetter->text(), 3);
  row->addSpacing(ByLetter->fontMetrics().averageCharWidth() * 2);
  HeaderLine = new QSpinBox(columns);
  HeaderLine->setObjectName(QStringLiteral("HeaderLine"));
  // A header line lies among the first 1,000 lines; one further on is the run's to refuse, with
  // its reason.
  HeaderLine->setRange(0, 999999999);
  HeaderLine->setSpecialValueText(QStringLiteral("none"));
  HeaderLine->setToolTip(
      QStringLiteral("The line whose text under the mask names the columns, in a CSV or TSV "
                     "output's first row; it is not written as data"));
  AddLabelled(HeaderLine, QStringLiteral("&Header line"), 3, row);
  Names = new QLineEdit(columns);
  Names->setObjectName(QStringLiteral("Names"));
  Names->setPlaceholderText(QStringLiteral("Date,Amount,Account"));
  Names->setToolTip(QStringLiteral(
      "The names of the columns for a CSV or TSV output's first row, as one CSV record, in "
      "place of a header line"));
  AddLabelled(Names, QStringLiteral("&Column names"), 3, row);
  row->setStretchFactor(Names, 1);
  Suggest = new QToolButton(columns);
  Suggest->setObjectName(QStringLiteral("SuggestMask"));
  Suggest->setToolButtonStyle(Qt::ToolButtonTextOnly);
  row->addWidget(Suggest);

  // Which of the mask's columns are amounts, and how they read.
  auto* amounts = new QWidget(SettingsPage);
  SettingsPages->addTab(QStringLiteral("Amounts"));
  SettingsPage->addWidget(amounts);
  row = NewRow(amounts);
  DecimalMark = new QComboBox(amounts);
  DecimalMark->setObjectName(QStringLiteral("DecimalMark"));
  for (const DecimalMarkChoice& choice : kDecimalMarks) {
    DecimalMark->addItem(QString::fromLatin1(choice.shown));
  }
  DecimalMark->setToolTip(
      QStringLiteral("With a decimal mark, the mask's columns written in N alone are amounts, "
                     "written as -1234.56"));
  AddLabelled(DecimalMark, QStringLiteral("Decimal ma&rk"), 4, row);
  ImpliedDecimals = new QSpinBox(amounts);
  ImpliedDecimals->setObjectName(QStringLiteral("ImpliedDecimals"));
  ImpliedDecimals->setRange(0, kMostImpliedDecimals);
  ImpliedDecimals->setToolTip(
      QStringLiteral("How many last digits of an amount of digits alone are decimals: 0012345 "
                     "with 2 is 123.45"));
  AddLabelled(ImpliedDecimals, QStringLiteral("Implied decimals"), 4, row);
  row->addStretch(1);

  // Which are dates, and how they read.
  auto* dates = new QWidget(SettingsPage);
  SettingsPages->addTab(QStringLiteral("Dates"));
  SettingsPage->addWidget(dates);
  row = NewRow(dates);
  DateStyle = new QComboBox(dates);
  DateStyle->setObjectName(QStringLiteral("DateStyle"));
  DateStyle->setEditable(true);
  DateStyle->setInsertPolicy(QComboBox::NoInsert);
  // What is typed stays as typed: the list offers the usual styles.
  DateStyle->setCompleter(nullptr);
  DateStyle->addItem(QString());
  for (const char* style : kDateStyles) DateStyle->addItem(QString::fromLatin1(style));
  DateStyle->lineEdit()->setPlaceholderText(QStringLiteral("none"));
  DateStyle->setMinimumContentsLength(12);
  DateStyle->setToolTip(
      QStringLiteral("With a date style, the mask's columns written in D alone are dates of "
                     "that pattern, written as YYYY-MM-DD"));
  AddLabelled(DateStyle, QStringLiteral("Date st&yle"), 5, row);
  CenturyStart = new QSpinBox(dates);
  CenturyStart->setObjectName(QStringLiteral("CenturyStart"));
  CenturyStart->setRange(kelvane::DateStyle::kFirstCenturyStart,
                         kelvane::DateStyle::kLastCenturyStart);
  CenturyStart->setValue(kelvane::DateStyle::kDefaultCenturyStart);
  CenturyStart->setToolTip(
      QStringLiteral("A two-digit year is the one from this year on that ends in its digits"));
  AddLabelled(CenturyStart, QStringLiteral("Century start"), 5, row);
  row->addStretch(1);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->addWidget(SettingsToggle);
  header->addWidget(SettingsPages);
  header->addWidget(SettingsSummary, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(carry);
  layout->addSpacing(fontMetrics().height() / 4);
  layout->addLayout(header);
  layout->addWidget(SettingsPage);

  connect(SettingsToggle, &QToolButton::toggled, this, &SettingsPanel::setExpanded);
  connect(SettingsPages, &QTabBar::currentChanged, this, [this](int page) {
    SettingsPage->setCurrentIndex(page);
    UpdateJumps();
  });
  for (QLineEdit* box : std::initializer_list<QLineEdit*>{Keep, Skip, Names, CarryMask->edit(),
                                                          CarryWhen, CarryClear}) {
    connect(box, &QLineEdit::textChanged, this, &SettingsPanel::Changed);
  }
  for (QCheckBox* box : {IgnoreFormFeeds, Trim, LfEndsLines, ByLetter}) {
    connect(box, &QCheckBox::toggled, this, &SettingsPanel::Changed);
  }
  for (QComboBox* box : {Format, OutputNewline, Encoding, CarryLast, DecimalMark}) {
    connect(box, &QComboBox::currentIndexChanged, this, &SettingsPanel::Changed);
  }
  connect(DateStyle, &QComboBox::currentTextChanged, this, &SettingsPanel::Changed);
  for (QSpinBox* box : {HeaderLine, ImpliedDecimals, CenturyStart}) {
    connect(box, &QSpinBox::valueChanged, this, &SettingsPanel::Changed);
  }
  EnableNames();
  EnableTypes();
  setExpanded(true);
}

void SettingsPanel::AddLabelled(QWidget* control, const QString& label, int page,
                                QHBoxLayout* row) {
  auto* shown = new QLabel(label, control->parentWidget());
  // As the control's buddy, the label passes its Alt key on to it while the label is in sight.
  shown->setBuddy(control);
  row->addWidget(shown);
  row->addWidget(control);
  AddJump(control, label, page);
}

void SettingsPanel::AddJump(QWidget* control, const QString& mnemonic, int page) {
  // The key comes from the letter after the '&': "F&ormat" gives Alt+O.
  auto* shortcut = new QShortcut(QKeySequence::mnemonic(mnemonic), this);
  // The window's shortcut: the panel is a part of it wherever the focus is.
  shortcut->setContext(Qt::WindowShortcut);
  // The order counts: a control on a hidden page cannot take the focus, so the panel is unfolded
  // and the page brought to the front first.
  connect(shortcut, &QShortcut::activated, this, [this, control, page] {
    setExpanded(true);
    SettingsPages->setCurrentIndex(page);
    control->setFocus(Qt::ShortcutFocusReason);
  });
  jumps_.push_back({shortcut, control, page});
  // Turns the new shortcut off at once if its page is the one showing.
  UpdateJumps();
}

void SettingsPanel::UpdateJumps() {
  // Where the control's own mnemonic works, a second shortcut would make both ambiguous.
  for (const Jump& jump : jumps_) {
    // With the Lines page showing, Alt+K is left to the label of Keep while the shortcut for
    // Format, on page 1, is on. Folded, every shortcut is on.
    jump.shortcut->setEnabled(!expanded() || SettingsPages->currentIndex() != jump.page);
  }
}

bool SettingsPanel::expanded() const { return SettingsToggle->isChecked(); }

void SettingsPanel::setExpanded(bool expanded) {
  // Read from the page and not from the toggle, which has already changed when a click leads here.
  // isVisibleTo also answers before the window itself is shown.
  const bool was = SettingsPage->isVisibleTo(this);
  SettingsToggle->setChecked(expanded);
  SettingsToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  SettingsPages->setVisible(expanded);
  SettingsPage->setVisible(expanded);
  SettingsSummary->setVisible(!expanded);
  // Has to follow setChecked, since UpdateJumps asks the toggle whether the panel is expanded.
  UpdateJumps();
  ShowSummary();
  if (was != expanded) emit expandedChanged(expanded);
}

std::vector<QWidget*> SettingsPanel::controls() const {
  return {SettingsToggle,  SettingsPages, Keep,          Skip,     IgnoreFormFeeds,
          Format,          Trim,          OutputNewline, Encoding, LfEndsLines,
          ByLetter,        HeaderLine,    Names,         Suggest,  DecimalMark,
          ImpliedDecimals, DateStyle,     CenturyStart};
}

std::vector<QWidget*> SettingsPanel::carryControls() const {
  return {CarryMask->edit(), CarryWhen, CarryClear, CarryLast};
}

void SettingsPanel::setSuggestAction(QAction* action) { Suggest->setDefaultAction(action); }

RunSettings SettingsPanel::value() const {
  RunSettings settings;
  // An empty box sets no pattern.
  if (!Keep->text().isEmpty()) settings.keep = Keep->text().toStdString();
  if (!Skip->text().isEmpty()) settings.skip = Skip->text().toStdString();
  settings.ignore_form_feed = IgnoreFormFeeds->isChecked();
  settings.options.format = At(kFormats, Format->currentIndex());
  settings.options.trim = Trim->isChecked();
  settings.newline = At(kNewlines, OutputNewline->currentIndex());
  settings.encoding =
      Encodings()[static_cast<std::size_t>(std::clamp(Encoding->currentIndex(), 0,
                                                      static_cast<int>(Encodings().size()) - 1))]
          .id;
  settings.line_ends = LfEndsLines->isChecked() ? LineEnds::kCrOrLf : LineEnds::kCr;
  settings.columns = ByLetter->isChecked() ? ColumnMode::kByLetter : ColumnMode::kByBlank;
  if (settings.options.format != OutputFormat::kBlank) {
    if (HeaderLine->value() > 0 && Names->text().isEmpty()) {
      settings.header_line = static_cast<std::uint64_t>(HeaderLine->value());
    }
    if (!Names->text().isEmpty()) settings.names = Names->text().toStdString();
  }
  if (const char mark = At(kDecimalMarks, DecimalMark->currentIndex()).mark; mark != 0) {
    settings.decimal_mark = mark;
    settings.implied_decimals = ImpliedDecimals->value();
  }
  if (!DateStyle->currentText().isEmpty()) {
    settings.date_style = DateStyle->currentText().toStdString();
    settings.century_start = CenturyStart->value();
  }
  // An empty box sets no carry.
  const QString carry_mask = CarryMask->edit()->text();
  if (!carry_mask.isEmpty()) settings.carry_mask = carry_mask.toStdString();
  if (!CarryWhen->text().isEmpty()) settings.carry_when = CarryWhen->text().toStdString();
  if (!CarryClear->text().isEmpty()) settings.carry_clear = CarryClear->text().toStdString();
  settings.carry_last = CarryLast->currentIndex() == 1;
  return settings;
}

void SettingsPanel::setValue(const RunSettings& settings) {
  const RunSettings before = value();
  applying_ = true;
  Keep->setText(QString::fromStdString(settings.keep.value_or(std::string())));
  Skip->setText(QString::fromStdString(settings.skip.value_or(std::string())));
  IgnoreFormFeeds->setChecked(settings.ignore_form_feed);
  Format->setCurrentIndex(IndexOf(kFormats, settings.options.format));
  Trim->setChecked(settings.options.trim);
  OutputNewline->setCurrentIndex(IndexOf(kNewlines, settings.newline));
  Encoding->setCurrentIndex(static_cast<int>(settings.encoding));
  LfEndsLines->setChecked(settings.line_ends == LineEnds::kCrOrLf);
  ByLetter->setChecked(settings.columns == ColumnMode::kByLetter);
  // Names win over a header line: the two never come together from a saved mask.
  HeaderLine->setValue(settings.names ? 0
                                      : static_cast<int>(std::min<std::uint64_t>(
                                            settings.header_line.value_or(0),
                                            static_cast<std::uint64_t>(HeaderLine->maximum()))));
  Names->setText(QString::fromStdString(settings.names.value_or(std::string())));
  // A mark ',' keeps the grouping shown with it, when one is.
  if (At(kDecimalMarks, DecimalMark->currentIndex()).mark != settings.decimal_mark.value_or(0)) {
    const auto shown = std::find_if(kDecimalMarks.begin(), kDecimalMarks.end(),
                                    [&](const DecimalMarkChoice& choice) {
                                      return choice.mark == settings.decimal_mark.value_or(0);
                                    });
    DecimalMark->setCurrentIndex(
        shown == kDecimalMarks.end() ? 0 : static_cast<int>(shown - kDecimalMarks.begin()));
  }
  // Without a mark or a style, their numbers stay as they are, disabled.
  if (settings.decimal_mark) ImpliedDecimals->setValue(settings.implied_decimals);
  DateStyle->setCurrentText(QString::fromStdString(settings.date_style.value_or(std::string())));
  if (settings.date_style) CenturyStart->setValue(settings.century_start);
  CarryMask->edit()->setText(QString::fromStdString(settings.carry_mask.value_or(std::string())));
  CarryWhen->setText(QString::fromStdString(settings.carry_when.value_or(std::string())));
  CarryClear->setText(QString::fromStdString(settings.carry_clear.value_or(std::string())));
  CarryLast->setCurrentIndex(settings.carry_last ? 1 : 0);
  applying_ = false;
  if (value() != before) Changed();
}

void SettingsPanel::EnableNames() {
  const bool header_row = At(kFormats, Format->currentIndex()) != OutputFormat::kBlank;
  HeaderLine->setEnabled(header_row && Names->text().isEmpty());
  Names->setEnabled(header_row && HeaderLine->value() == 0);
}

void SettingsPanel::EnableTypes() {
  ImpliedDecimals->setEnabled(At(kDecimalMarks, DecimalMark->currentIndex()).mark != 0);
  CenturyStart->setEnabled(!DateStyle->currentText().isEmpty());
}

void SettingsPanel::Changed() {
  EnableNames();
  EnableTypes();
  if (applying_) return;
  ShowSummary();
  emit changed();
}

void SettingsPanel::ShowSummary() {
  const RunSettings settings = value();
  QStringList set;
  for (const SettingKey& key : SettingKeys()) {
    // The masks and the carry's patterns are in sight.
    if (key.key == "mask" || key.key.starts_with("carry-") || key.is_default(settings)) continue;
    set.append(QString::fromUtf8(key.key) + QLatin1Char('=') +
               QString::fromStdString(key.get(settings).value_or(std::string())));
  }
  SettingsSummary->setText(set.isEmpty() ? QStringLiteral("every setting at its default")
                                         : set.join(QStringLiteral("   ")));
  SettingsSummary->setToolTip(SettingsSummary->text());
}

}  // namespace kelvane
