// Makes "MQ_create" (one argument: the settings object) a window function.
#include "AssetFactories.h"
#include "MsgQueue/MsgQueue.h"

static AssetFactoryRegistration msgQueueFactory("MQ_create", 1, &MsgQueue::create);
