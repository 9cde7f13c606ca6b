#pragma once
// The engine's start-up in two halves (before and after the graphics device
// exists) and its shut-down.

// Registers and initialises every class, numbers the messages, fills the
// managers table's class IDs, registers the default tags and layers and
// creates the render-buffer pool, the GUI event dispatcher and the identity
// transform of batched renderers. Always true.
bool InitializeEngineNoGraphics();
// Once per start (later calls return true at once until CleanupEngine): the
// shader system, the classes' post-initialisation, the message handler
// tables, the built-in resources and the default shader. Needs no device.
// Always true.
bool InitializeEngineGraphics(void* shaderLabParameter = nullptr);
bool IsEngineGraphicsInitialized();
// Destroys every object and tears down what initialisation set up; the
// engine may start again afterwards.
void CleanupEngine();

// Destroys the loaded objects in a safe order: game objects, then other
// objects, then the managers, then the rest. With keepKept, objects with the
// keep-across-levels flag stay (except script behaviours).
void DestroyAllObjects(bool keepKept);
