/*
 * Installs the Qt run loop as the main loop and this fixture's renderer as the current view host,
 * then makes one 320 by 480 window. showWindow displays it and waits until it is active, and
 * widgetOf syncs the renderer first so a view's widget exists before it is looked up.
 */
#pragma once
// A profile, the Qt run loop as the main loop and a renderer showing one window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "TestEnvironment.h"
#include "platform/ui/Window.h"
#include "qt/QtRenderer.h"
#include "qt/QtRunLoop.h"

namespace qn::qt {

class QtFixture : public ::testing::Test {
 protected:
  QtFixture() {
    RunLoop::setMain(std::make_shared<QtRunLoop>());
    ui::ViewHost::setCurrent(renderer);
    window = ui::Window::make({0, 0, 320, 480});
  }
  // The window goes before the host is cleared, and pending events then run out.
  ~QtFixture() override {
    window.reset();
    ui::ViewHost::setCurrent(nullptr);
    QApplication::processEvents();
  }
  QWidget* showWindow() {
    top = renderer->show(window, "test");
    top->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(top));
    return top;
  }
  QWidget* widgetOf(const ui::View& v) {
    renderer->syncNow();
    return renderer->widgetFor(v);
  }

  test::TestEnvironment env;
  std::shared_ptr<QtRenderer> renderer = std::make_shared<QtRenderer>(1.0);
  std::shared_ptr<ui::Window> window;
  QWidget* top = nullptr;
};

}  // namespace qn::qt
