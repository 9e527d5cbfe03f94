#pragma once

#include <QWidget>
#include <vector>

#include "engine/run_settings.h"

class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QShortcut;
class QSpinBox;
class QStackedWidget;
class QAction;
class QTabBar;
class QToolButton;

namespace kelvane {

class MaskBox;

// The settings of the runs, under the mask box: first the values carried from header lines, a
// second mask box with its patterns beside it, always in sight; then how the runs choose lines,
// write, read and type their columns, each on a page of its own, and a button that folds the
// pages away into one line that says what is set. A new setting is a control on one of the
// pages, read and set in value() and setValue().
//
// Alt and a control's underlined letter go to it, also while its page is not in sight or the
// pages are folded: the panel unfolds and shows the page first.
class SettingsPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsPanel(QWidget* parent = nullptr);

  // The settings the controls give, as a mask run's, the mask left empty.
  RunSettings value() const;
  // Sets every control from `settings` (their mask and conversion aside); changed() follows once,
  // when anything changed.
  //
  // The header line and the names are part of value() only with a CSV or TSV format, where
  // their controls are enabled; with the blank format they keep what they hold, disabled. So are
  // the implied decimals without a decimal mark and the century start without a date style. A
  // decimal mark ',' keeps the way of grouping shown when it is one of ','; the first else.
  void setValue(const RunSettings& settings);

  // The box of the carry mask, which the window keeps column for column with the mask box.
  MaskBox* carryMask() const { return CarryMask; }

  // Whether the pages show; folded, one line says which settings are not at their defaults.
  bool expanded() const;
  void setExpanded(bool expanded);

  // The toggle, the pages' tabs and the settings' controls, in the order they are read: the
  // window's tab order, and what a run disables.
  std::vector<QWidget*> controls() const;
  // The controls of the carried values, in the order they are read; what a run disables too.
  std::vector<QWidget*> carryControls() const;

  // Puts a button for `action` (the window's Suggest Mask) on the Columns page.
  void setSuggestAction(QAction* action);

 signals:
  // A setting changed, by the user or by setValue.
  void changed();
  // The pages were folded away or unfolded.
  void expandedChanged(bool expanded);

 private:
  // Adds a labelled control to `row`, with a shortcut to it that works from any page.
  void AddLabelled(QWidget* control, const QString& label, int page, QHBoxLayout* row);
  // A shortcut for `mnemonic` (text with an '&') that shows `page` and gives `control` the focus
  // whenever the control's own mnemonic is out of sight.
  void AddJump(QWidget* control, const QString& mnemonic, int page);
  void UpdateJumps();
  // The header line and the names go with CSV and TSV only, and one at a time.
  void EnableNames();
  // The implied decimals go with a decimal mark, the century start with a date style.
  void EnableTypes();
  void ShowSummary();
  void Changed();

  struct Jump {
    QShortcut* shortcut;
    QWidget* control;
    int page;
  };

  QToolButton* SettingsToggle = nullptr;
  QTabBar* SettingsPages = nullptr;
  QLabel* SettingsSummary = nullptr;
  QStackedWidget* SettingsPage = nullptr;
  // Values carried from header lines.
  MaskBox* CarryMask = nullptr;
  QLineEdit* CarryWhen = nullptr;
  QLineEdit* CarryClear = nullptr;
  QComboBox* CarryLast = nullptr;
  // Lines.
  QLineEdit* Keep = nullptr;
  QLineEdit* Skip = nullptr;
  QCheckBox* IgnoreFormFeeds = nullptr;
  // Output.
  QComboBox* Format = nullptr;
  QCheckBox* Trim = nullptr;
  QComboBox* OutputNewline = nullptr;
  // Input.
  QComboBox* Encoding = nullptr;
  QCheckBox* LfEndsLines = nullptr;
  // Columns.
  QCheckBox* ByLetter = nullptr;
  QSpinBox* HeaderLine = nullptr;
  QLineEdit* Names = nullptr;
  QToolButton* Suggest = nullptr;
  // Amounts and dates.
  QComboBox* DecimalMark = nullptr;
  QSpinBox* ImpliedDecimals = nullptr;
  QComboBox* DateStyle = nullptr;
  QSpinBox* CenturyStart = nullptr;

  std::vector<Jump> jumps_;
  bool applying_ = false;
};

}  // namespace kelvane
