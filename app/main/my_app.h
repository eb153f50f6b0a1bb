#pragma once

#include "core/platform/service_locator.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <typeindex>
#include <unordered_map>

class HomePage;
class QStackedWidget;
class ToolkitTexts;

// The root of the interface, installed into the host window once the registry is filled. It
// chooses the interface language, installs the theme, holds the page stack with the main page at
// its bottom, closes the topmost pushed page on Escape, and provides the state holders: one
// instance of each for every screen, although the registry builds a new one on each request.
//
// A screen reaches a holder through the root it stands under:
//     auto manager = MyApp::of(this)->provided<ManagerCubit>();
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget *parent = nullptr);
    ~MyApp() override;

    // The root `widget` stands under; the process's root for a widget outside any root (a
    // dialog without a parent). Null before the root exists.
    static MyApp *of(const QWidget *widget);

    // The state holder of type T for every screen, taken from the registry on first use and
    // kept for the life of the interface. Throws when the registry cannot build it.
    template <typename T> std::shared_ptr<T> provided() {
        const std::type_index type(typeid(T));
        auto it = m_provided.find(type);
        if (it == m_provided.end())
            it = m_provided.emplace(type, std::static_pointer_cast<void>(sl().get<T>())).first;
        return std::static_pointer_cast<T>(it->second);
    }

    // Whether the registry can provide T (screens built before start-up finished, tests).
    template <typename T> bool isRegistered() const {
        return m_provided.count(std::type_index(typeid(T))) != 0 || sl().isRegistered<T>();
    }

    QStackedWidget *navigator() const { return m_navigator; }
    HomePage *homePage() const { return m_home; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The Escape being handled found a list or menu open: it closes that, not the page.
    bool m_escapeForPopup = false;

    QStackedWidget *m_navigator = nullptr;
    HomePage *m_home = nullptr;
    ToolkitTexts *m_toolkitTexts = nullptr;
    std::unordered_map<std::type_index, std::shared_ptr<void>> m_provided;
};
