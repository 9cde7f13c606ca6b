#include "Runtime/Audio/AudioBehaviour.h"

IMPLEMENT_CLASS(AudioBehaviour)
