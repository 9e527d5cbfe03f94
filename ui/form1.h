#pragma once

#include <QString>
#include <QWidget>
#include <chrono>

class QLabel;
class QPushButton;

namespace kelvane {

class AlignedBoxes;
class CancelToken;
class ColumnLineEdit;
class CommonDialog;
class Conversion;
class ErrorReport;
class InputState;

// Kelvane's one window: the first line of the input, the mask beneath it, the instructions and the
// three commands. It owns the input state for the program's whole life.
class Form1 final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwipsPerInch = 1440;
  static constexpr std::chrono::milliseconds kProgressDelay{500};

  // `state`, `dialog`, `report` and `cancel` must outlive the window. A run stops when `cancel`
  // asks it to (a stop signal sets it); a run that lasts longer than `progress_delay` shows a
  // progress dialog whose Cancel button sets it.
  Form1(InputState& state, CommonDialog& dialog, ErrorReport& report, CancelToken& cancel,
        std::chrono::milliseconds progress_delay = kProgressDelay, QWidget* parent = nullptr);
  ~Form1() override;

  // Runs the load handler (which asks for the input file) and then shows the window.
  void Start();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Event handlers.
  void Form_Load();
  void Form_Unload();
  void NewFile_Click();
  void ProcessMask_Click();
  void ProcessNumbers_Click();

  void GetNewFile();
  // Converts the rest of the input into `path`, with a busy cursor and, for a long run, a progress
  // dialog whose Cancel stops the run.
  void Convert(const QString& path, const Conversion& conversion);
  // Fails with bad file name or number (52) when no input is open, so that a command asks for no
  // output it could not write.
  void RequireInput() const;

  // Runs one handler; a failure becomes one error report, and the program goes on.
  void Dispatch(void (Form1::*handler)());

  void CreateControls();
  void ConnectControls();
  // Pixels for a length in twips on this window's screen.
  int TwipsToPixelsX(int twips) const;
  int TwipsToPixelsY(int twips) const;

  ColumnLineEdit* Text1 = nullptr;
  ColumnLineEdit* Text2 = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* ProcessMask = nullptr;
  QPushButton* NewFile = nullptr;
  QPushButton* ProcessNumbers = nullptr;
  AlignedBoxes* text_boxes_ = nullptr;
  InputState& state_;
  CommonDialog& CommonDialog1;
  ErrorReport& error_report_;
  CancelToken& cancel_;
  std::chrono::milliseconds progress_delay_;
};

}  // namespace kelvane
