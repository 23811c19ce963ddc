// Simulator panel: check boxes into the simulated card's inputs, the handwheel dial and the
// auxiliary-encoder switch.
#include "sim_panel.h"

#include <functional>
#include <optional>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDial>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "kvtsim/simulator.h"

namespace demo {
namespace {

// Shows a window whose check boxes, dial and radio buttons act on card 1 of the simulator. Control
// runs from a widget's signal through a small lambda or slot to a freshly fetched card or axis
// view, whose bool result tells whether the change was taken. The simulator's state is read when
// the widgets are built, to set their starting states; after that the widgets drive the card. The
// dial and the source buttons are linked: the dial is enabled only while the handwheel feeds the
// auxiliary encoder.
constexpr int kCard = 1;
constexpr int kAuxChannel = 1;  // channel 1's encoder input is the card's auxiliary encoder 1
constexpr int kInputColumns = 10;
constexpr int kDialPageDetents = 10;

// Fetched anew for each use, so the widgets' callbacks hold an axis or input number and never a
// view kept from an earlier event.
kvtsim::CardView Card() { return kvtsim::Simulator::Instance().CardByNumber(kCard); }
kvtsim::AxisView PanelAxis(int axis) { return Card().Channel(axis); }

constexpr int kNoSource = -1;  // a button-group id: no button

// The switch's button for the source the configuration set at load (the last entry for the
// channel wins); kNoSource for one it does not offer (none, another axis).
int ConfiguredSourceId() {
  // Own is the answer when no entry names this card and channel. The loop doesn't stop at a match,
  // which is how a later entry overrides an earlier one.
  int id = static_cast<int>(AuxSource::Own);
  for (const kvtsim::EncoderSource& e : kvtsim::Simulator::Instance().Config().encoderSources) {
    if (e.card != kCard || e.channel != kAuxChannel) continue;
    switch (e.kind) {
      case kvtsim::EncoderSourceKind::Own: id = static_cast<int>(AuxSource::Own); break;
      case kvtsim::EncoderSourceKind::Ext: id = static_cast<int>(AuxSource::Handwheel); break;
      case kvtsim::EncoderSourceKind::Axis:
        id = e.axis == kHandwheelMasterAxis ? static_cast<int>(AuxSource::MasterAxis) : kNoSource;
        break;
      case kvtsim::EncoderSourceKind::None: id = kNoSource; break;
    }
  }
  return id;
}

// A box that sets an input: checked active, unchecked inactive. A box for an input that follows
// a position-driven sensor starts half-checked, as the input still follows it until first set.
QCheckBox* Switch(const QString& text, const QString& name, bool followsSensor, std::function<bool(bool)> set,
                  QWidget* parent) {
  auto* box = new QCheckBox(text, parent);
  box->setObjectName(name);
  box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // a click lands on what it shows
  if (followsSensor) {
    box->setTristate(true);
    box->setCheckState(Qt::PartiallyChecked);
    box->setToolTip(QStringLiteral("follows the position-driven sensor until set here"));
  }
  // The half-checked state never reaches the card. Qt's three-state cycle goes from half-checked
  // to checked, so the first click sets the input active; dropping the third state then leaves
  // plain on and off, and the box can't be clicked back to following the sensor.
  QObject::connect(box, &QCheckBox::stateChanged, box, [box, set = std::move(set)](int state) {
    if (state == Qt::PartiallyChecked) return;
    box->setTristate(false);
    if (!set(state == Qt::Checked)) box->setEnabled(false);  // the card lost it: nothing to switch
  });
  return box;
}

// Detents between two dial positions, the short way round.
int DetentsBetween(int from, int to) {
  // The inner remainder can be negative in C++, so a turn is added before the second one. If a
  // turn had 100 detents, 98 to 3 would give 5, and 3 to 98 would give 95, which the next line
  // makes -5. Exactly half a turn stays positive.
  int delta = ((to - from) % kDetentsPerTurn + kDetentsPerTurn) % kDetentsPerTurn;
  if (delta > kDetentsPerTurn / 2) delta -= kDetentsPerTurn;
  return delta;
}

}  // namespace

// Object names by which a box can be found from outside: axis 2 with direction +1 gives
// "limitPlus2". A direction of zero or below counts as minus.
QString PanelLimitName(int axis, int direction) {
  return QStringLiteral("limit%1%2").arg(direction > 0 ? QStringLiteral("Plus") : QStringLiteral("Minus")).arg(axis);
}
QString PanelHomeName(int axis) { return QStringLiteral("home%1").arg(axis); }
QString PanelSlowDownName(int axis) { return QStringLiteral("slowDown%1").arg(axis); }
QString PanelInputName(int input) { return QStringLiteral("input%1").arg(input); }

bool SimPanelAvailable() {
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  // Presence is tested first, so the card is looked up only when there is a simulator setup.
  return sim.Present() && Card().Exists();
}

CSimPanel::CSimPanel(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("simPanel"));
  setWindowTitle(QStringLiteral("Simulated card 1"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(MakeAxisSwitches());
  layout->addWidget(MakeInputs());
  layout->addWidget(MakeHandwheel());
}

QWidget* CSimPanel::MakeAxisSwitches() {
  auto* group = new QGroupBox(QStringLiteral("Axes"), this);
  auto* grid = new QGridLayout(group);
  const QStringList heads = {QStringLiteral("+limit"), QStringLiteral("-limit"), QStringLiteral("home"),
                             QStringLiteral("slow-down")};
  for (int c = 0; c < heads.size(); ++c) grid->addWidget(new QLabel(heads[c], group), 0, c + 1, Qt::AlignCenter);
  for (int a = 1; a <= kPanelAxes; ++a) {
    // Only whether a sensor position is set matters here: it decides if the box starts
    // half-checked. Slow-down, alarm and the numbered inputs start unchecked instead.
    const kvtsim::Sensors sensors = PanelAxis(a).GetSensors();
    grid->addWidget(new QLabel(QStringLiteral("axis %1").arg(a), group), a, 0);
    grid->addWidget(Switch({}, PanelLimitName(a, +1), sensors.positiveLimit.has_value(),
                           [a](bool on) { return PanelAxis(a).SetLimit(+1, on); }, group), a, 1, Qt::AlignCenter);
    grid->addWidget(Switch({}, PanelLimitName(a, -1), sensors.negativeLimit.has_value(),
                           [a](bool on) { return PanelAxis(a).SetLimit(-1, on); }, group), a, 2, Qt::AlignCenter);
    grid->addWidget(Switch({}, PanelHomeName(a), sensors.home.has_value(),
                           [a](bool on) { return PanelAxis(a).SetHome(on); }, group), a, 3, Qt::AlignCenter);
    grid->addWidget(Switch({}, PanelSlowDownName(a), false, [a](bool on) { return PanelAxis(a).SetSlowDown(on); }, group),
                    a, 4, Qt::AlignCenter);
  }
  grid->addWidget(Switch(QStringLiteral("alarm"), QStringLiteral("alarm"), false,
                         [](bool on) { return Card().SetAlarm(on); }, group), kPanelAxes + 1, 0);
  grid->addWidget(new QLabel(QStringLiteral("half-checked: follows its position-driven sensor"), group), kPanelAxes + 1, 1,
                  1, heads.size());
  return group;
}

QWidget* CSimPanel::MakeInputs() {
  auto* group = new QGroupBox(QStringLiteral("Inputs"), this);
  auto* grid = new QGridLayout(group);
  for (int n = 1; n <= kPanelInputs; ++n) {
    QCheckBox* box = Switch(QString::number(n), PanelInputName(n), false, [n](bool on) { return Card().SetInput(n, on); }, group);
    // Inputs count from 1 but grid cells from 0: input 10 lands in row 0, column 9, and input 11
    // in row 1, column 0.
    grid->addWidget(box, (n - 1) / kInputColumns, (n - 1) % kInputColumns);
  }
  return group;
}

QWidget* CSimPanel::MakeHandwheel() {
  auto* group = new QGroupBox(QStringLiteral("Handwheel"), this);
  auto* row = new QHBoxLayout(group);
  dial_ = new QDial(group);
  dial_->setObjectName(QStringLiteral("handwheel"));
  // Both ends of the range are reachable values, and DetentsBetween yields 0 between them, so
  // crossing the seam adds no extra detent.
  dial_->setRange(0, kDetentsPerTurn);  // a wrapping dial's ends are one position
  dial_->setSingleStep(1);
  dial_->setPageStep(kDialPageDetents);
  dial_->setWrapping(true);
  dial_->setNotchesVisible(true);
  dial_->setNotchTarget(3.7);
  dial_->setFixedSize(96, 96);
  connect(dial_, &QDial::valueChanged, this, &CSimPanel::OnDial);
  row->addWidget(dial_);

  auto* column = new QVBoxLayout;
  countLabel_ = new QLabel(QStringLiteral("0 counts"), group);
  countLabel_->setObjectName(QStringLiteral("handwheelCount"));
  column->addWidget(countLabel_);
  column->addWidget(new QLabel(QStringLiteral("auxiliary encoder 1 counts:"), group));
  sources_ = new QButtonGroup(this);
  const struct {
    AuxSource source;
    const char* name;
    QString text;
  } choices[] = {{AuxSource::Own, "sourceOwn", QStringLiteral("axis 1's own pulses")},
                 {AuxSource::MasterAxis, "sourceAxis2", QStringLiteral("axis %1's pulses").arg(kHandwheelMasterAxis)},
                 {AuxSource::Handwheel, "sourceHandwheel", QStringLiteral("the handwheel")}};
  // With kNoSource no button matches and none starts checked, so the panel doesn't claim a source
  // it can't offer.
  const int configured = ConfiguredSourceId();
  for (const auto& c : choices) {
    auto* button = new QRadioButton(c.text, group);
    button->setObjectName(QString::fromLatin1(c.name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setChecked(static_cast<int>(c.source) == configured);
    sources_->addButton(button, static_cast<int>(c.source));
    column->addWidget(button);
  }
  dial_->setEnabled(configured == static_cast<int>(AuxSource::Handwheel));
  // idClicked reports user clicks, not setChecked, so showing the configured source never writes
  // it back to the card.
  connect(sources_, &QButtonGroup::idClicked, this, &CSimPanel::OnSource);
  row->addLayout(column);
  return group;
}

// Reads the checked button, not the simulator. QButtonGroup gives -1 when none is checked, which
// is why kNoSource has that value and becomes an empty optional.
std::optional<AuxSource> CSimPanel::Source() const {
  const int id = sources_->checkedId();
  if (id == kNoSource) return std::nullopt;
  return static_cast<AuxSource>(id);
}

void CSimPanel::OnDial(int value) {
  const int detents = DetentsBetween(dialValue_, value);
  // Stored before the early return, so the next step is measured from where the dial now stands,
  // even if the card refused this one. The count label adds up accepted detents only, and keeps
  // growing past a full turn.
  dialValue_ = value;
  if (detents == 0 || !Card().TurnHandwheel(detents)) return;
  handwheelCounts_ += detents;
  countLabel_->setText(QStringLiteral("%1 counts").arg(handwheelCounts_));
}

void CSimPanel::OnSource(int id) {
  const kvtsim::AxisView aux = PanelAxis(kAuxChannel);
  // Stays false if the card refuses the change, and the dial is then disabled whichever button was
  // clicked.
  bool done = false;
  switch (static_cast<AuxSource>(id)) {
    case AuxSource::Own:
      done = aux.SetEncoderSource(kvtsim::EncoderSourceKind::Own);
      break;
    case AuxSource::MasterAxis:
      done = aux.SetEncoderSource(kvtsim::EncoderSourceKind::Axis, kHandwheelMasterAxis);
      break;
    case AuxSource::Handwheel:
      done = aux.SetEncoderSource(kvtsim::EncoderSourceKind::Ext);
      break;
  }
  dial_->setEnabled(done && static_cast<AuxSource>(id) == AuxSource::Handwheel);
}

}  // namespace demo
