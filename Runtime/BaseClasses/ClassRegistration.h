#pragma once
// The start-up list of object classes.

// Sets the class-ID bound to 200 and enters the register, post-initialise and
// cleanup callbacks of every engine class. Engine initialisation then runs
// Object::InitializeAllClasses. Call once per process.
void RegisterAllClasses();
