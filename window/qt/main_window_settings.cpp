// The members of TForm1 that keep the settings and switch the interface
// language.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QString>

#include "settings/languages.h"
#include "settings/settings_store.h"
#include "window/qt/main_window.h"
#include "window/shared/captions.h"
#include "window/shared/lifecycle_steps.h"

namespace tarvelo {
namespace {

// A caption equal to the one shown is left alone. A control without an
// accessible name of its own is named by its caption; one that has a name
// gets the new caption as its name.
void SetButtonCaption(QAbstractButton* control, std::string_view caption) {
  const QString text = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
  if (control->text() != text) control->setText(text);
  if (!control->accessibleName().isEmpty() && control->accessibleName() != text) {
    control->setAccessibleName(text);
  }
}

// The window as the caption tables see it.
class CaptionControls : public CaptionTarget {
 public:
  explicit CaptionControls(TForm1& form) : form_(form) {}

  std::string Caption(CaptionControl control) const override {
    return Button(control)->text().toStdString();
  }
  void SetCaption(CaptionControl control, std::string_view text) override {
    SetButtonCaption(Button(control), text);
  }
  bool Checked(LanguageItem item) const override { return Item(item)->isChecked(); }
  void SetChecked(LanguageItem item, bool checked) override { Item(item)->setChecked(checked); }
  void SetFilterText(std::string_view filter_text) override {
    form_.Filter1->SetFilter(std::string(filter_text));
  }

 private:
  QAbstractButton* Button(CaptionControl control) const {
    switch (control) {
      case CaptionControl::kButton1:
        return form_.Button1;
      case CaptionControl::kButton2:
        return form_.Button2;
      case CaptionControl::kButton3:
        return form_.Button3;
      case CaptionControl::kCheckBox1:
        break;
    }
    return form_.CheckBox1;
  }
  QAction* Item(LanguageItem item) const { return item == LanguageItem::kSLO ? form_.SLO : form_.EN; }

  TForm1& form_;
};

}  // namespace

void TForm1::FormCreate(QObject* /*Sender*/) { RegistryLoad(); }

void TForm1::SaveStringToRegistry(const std::string& key_path, const std::string& name,
                                  const std::string& text) {
  SaveSettingsString(key_path, name, text);
}

std::string TForm1::LoadStringFromRegistry(const std::string& key_path, const std::string& name,
                                           const std::string& default_text) {
  return LoadSettingsString(key_path, name, default_text);
}

void TForm1::RegistryLoad() { WriteStartMarkers(); }

void TForm1::SLOClick(QObject* /*Sender*/) {
  CaptionControls controls(*this);
  ApplyCaptionTable(controls, kSlovenianCaptions);
}

void TForm1::ENClick(QObject* /*Sender*/) {
  CaptionControls controls(*this);
  ApplyCaptionTable(controls, kEnglishCaptions);
}

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) { StoreLanguage(EN->isChecked()); }

}  // namespace tarvelo
