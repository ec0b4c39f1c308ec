// An edit-control validator that refuses characters Windows-1252 cannot hold, so that what
// the user types can be stored as the system's single-byte text.
#pragma once

#include <QValidator>

namespace tamblin::gui {

class Windows1252Validator : public QValidator {
  Q_OBJECT

 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override;
};

}  // namespace tamblin::gui
