// Data exchange between a window's controls and its fields: both directions, stopping at the
// first control whose text does not read, with a message and the focus on that control.
#pragma once

#include <QString>

class QWidget;

namespace ui {

class CControlHost;

constexpr char kMsgEnterInteger[] = "请输入整数。";
constexpr char kMsgEnterNumber[] = "请输入数字。";
constexpr char kMsgIntegerRange[] = "请输入 %1 到 %2 之间的整数。";

class CDataExchange {
 public:
  CDataExchange(CControlHost& host, bool saveAndValidate) : host_(host), save_(saveAndValidate) {}

  bool Saving() const { return save_; }
  bool Failed() const { return failed_; }

  // Edit-box text and a field; a strict reading when saving.
  void Text(int id, int& value);
  void Text(int id, double& value);
  void Text(int id, QString& value);
  // After Text(id, value): the value must lie in min..max.
  void MinMaxInt(int id, int value, int min, int max);
  // Check box 0/1; combo box index (-1 none); the checked radio of a run of ids (-1 none).
  void Check(int id, int& value);
  void ComboIndex(int id, int& value);
  void Radio(int firstId, int lastId, int& value);

 private:
  template <class T, class Reader>
  void Number(int id, T& value, const QString& text, Reader read, const char* message);
  QWidget* Find(int id) const;
  void Fail(int id, const QString& message);
  CControlHost& host_;
  bool save_;
  bool failed_ = false;
};

}  // namespace ui
