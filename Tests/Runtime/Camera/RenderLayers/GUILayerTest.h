/*
 * Ties a GUILayerScene to the lifetime of a GoogleTest case; a fatal set-up failure skips the test
 * body, yet TearDown still runs.
 */
#pragma once
// The GoogleTest fixture over GUILayerScene.

#include "Tests/Runtime/Camera/RenderLayers/GUILayerFixture.h"

#include <gtest/gtest.h>

class GUILayerTest : public ::testing::Test, public GUILayerScene
{
protected:
    void SetUp() override { ASSERT_TRUE(GUILayerScene::SetUp()) << "a headless ES 1.1 context is needed"; }
    void TearDown() override { GUILayerScene::TearDown(); }
};
