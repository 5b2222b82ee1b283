#include "app/window/ChoiceBoxBinding.h"

#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStringList>
#include <algorithm>

namespace corvina::window {

void DropDownComboBox::showPopup() {
    if (aboutToDropDown)
        aboutToDropDown();
    QComboBox::showPopup();
}

ChoiceBoxBinding::ChoiceBoxBinding(QComboBox* combo, const profiles::ChoiceBox& model,
                                   std::function<void(int)> picked)
    : combo_(combo), model_(model) {
    QObject::connect(combo, &QComboBox::activated, combo, std::move(picked));
    Refresh();
}

void ChoiceBoxBinding::Refresh() {
    const QSignalBlocker block(combo_);
    // An item that cannot be chosen shows why after its text.
    auto shown = [this](int i) {
        const std::string reason = model_.DisabledReason(i);
        return model_.Items()[static_cast<size_t>(i)] + (reason.empty() ? "" : " (" + reason + ")");
    };
    bool same = combo_->count() == model_.Count();
    for (int i = 0; same && i < model_.Count(); i++)
        same = combo_->itemText(i).toStdString() == shown(i);
    if (!same) {
        QStringList items;
        for (int i = 0; i < model_.Count(); i++)
            items << QString::fromStdString(shown(i));
        combo_->clear();
        combo_->addItems(items);
        // Items that cannot be chosen stay in sight, greyed, saying why.
        if (auto* model = qobject_cast<QStandardItemModel*>(combo_->model()))
            for (int i = 0; i < model_.Count(); i++)
                if (const std::string reason = model_.DisabledReason(i); !reason.empty()) {
                    QStandardItem* item = model->item(i);
                    item->setEnabled(false);
                    item->setToolTip(QString::fromStdString(reason));
                }
    }
    combo_->setCurrentIndex(model_.ItemIndex());
    combo_->setEnabled(model_.enabled);
    combo_->setToolTip(QString::fromStdString(model_.hint));
    combo_->setMaxVisibleItems(std::max(1, model_.dropDownCount));
}

} // namespace corvina::window
