// The simulator panel: card 1's switches and handwheel at a person's hands while a program runs.
// A test aid beside a program's window, never part of a program's own dialogs.
#pragma once

#include <cstdint>
#include <optional>

#include <QWidget>

class QButtonGroup;
class QDial;
class QLabel;

namespace demo {

constexpr int kPanelAxes = 4;           // the axes of card 1
constexpr int kPanelInputs = 19;        // general inputs 1..19
constexpr int kDetentsPerTurn = 100;    // handwheel dial: one count a detent
constexpr int kHandwheelMasterAxis = 2; // what auxiliary encoder 1 follows besides the handwheel

// Object names, for tests and for people reading the widget tree.
QString PanelLimitName(int axis, int direction);  // "limitPlus1", "limitMinus3"
QString PanelHomeName(int axis);                  // "home2"
QString PanelSlowDownName(int axis);              // "slowDown4"
QString PanelInputName(int input);                // "input7"

// Where auxiliary encoder 1 (channel 1's encoder input) takes its counts from.
enum class AuxSource : uint8_t { Own, MasterAxis, Handwheel };

// Card 1 of the simulated card: there is one to show.
bool SimPanelAvailable();

class CSimPanel : public QWidget {
  Q_OBJECT
 public:
  // A window of its own, owned by parent (a modal parent dialog leaves it usable). Every kvtsim
  // call happens on the GUI thread, in the handlers of its controls.
  explicit CSimPanel(QWidget* parent = nullptr);

  // Counts the dial has turned in so far (+ up, - down).
  int64_t HandwheelCounts() const { return handwheelCounts_; }
  // What the switch shows: none for a source it does not offer (as configured at load).
  std::optional<AuxSource> Source() const;

 private:
  QWidget* MakeAxisSwitches();
  QWidget* MakeInputs();
  QWidget* MakeHandwheel();
  void OnDial(int value);
  void OnSource(int id);

  QDial* dial_ = nullptr;
  QLabel* countLabel_ = nullptr;
  QButtonGroup* sources_ = nullptr;
  int dialValue_ = 0;
  int64_t handwheelCounts_ = 0;
};

}  // namespace demo
