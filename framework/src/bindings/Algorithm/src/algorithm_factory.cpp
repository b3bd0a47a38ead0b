// Makes "Algorithm_create" (no argument) a window function.
#include "AssetFactories.h"
#include "Algorithm/Algorithm.h"

static AssetFactoryRegistration algorithmFactory("Algorithm_create", 0, &Algorithm::create);
