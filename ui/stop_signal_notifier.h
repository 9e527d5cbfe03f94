#pragma once

#include <QObject>

class QSocketNotifier;

namespace kelvane {

class CancelToken;

// Brings SIGINT and SIGTERM into the event loop: the first one cancels `token` at once (so that a
// run in progress stops on a whole line) and is then announced by `stopped` from the event loop;
// a second one ends the program the usual way. One per program.
class StopSignalNotifier final : public QObject {
  Q_OBJECT

 public:
  explicit StopSignalNotifier(CancelToken& token, QObject* parent = nullptr);
  ~StopSignalNotifier() override;

 signals:
  void stopped(int signal);

 private:
  int pipe_[2] = {-1, -1};
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kelvane
