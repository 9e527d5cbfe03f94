#pragma once

#include <QString>
#include <QWidget>
#include <chrono>

#include "engine/conversion_run.h"

class QLabel;
class QPushButton;

namespace kelvane {

class AlignedBoxes;
class ColumnLineEdit;
class CommonDialog;
class ErrorReport;

// Kelvane's one window: the first line of the input, the mask beneath it, the instructions and the
// three commands. It owns the input state for the program's whole life.
class Form1 final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kTwipsPerInch = 1440;
  static constexpr std::chrono::milliseconds kProgressDelay{500};

  // `dialog` and `report` must outlive the window. A run that lasts longer than `progress_delay`
  // shows a progress dialog with a Cancel button.
  Form1(CommonDialog& dialog, ErrorReport& report,
        std::chrono::milliseconds progress_delay = kProgressDelay, QWidget* parent = nullptr);
  ~Form1() override;

  // Runs the load handler (which asks for the input file) and then shows the window.
  void Start();

  const InputState& state() const { return state_; }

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
  void Convert(const QString& path, const LineTransform& transform);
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
  CommonDialog& CommonDialog1;
  ErrorReport& error_report_;
  std::chrono::milliseconds progress_delay_;
  InputState state_;
};

}  // namespace kelvane
