// Makes "Grpc_create" (one argument) a window function.
#include "AssetFactories.h"
#include "tis-grpc/grpc_object.h"

static AssetFactoryRegistration grpcFactory("Grpc_create", 1, &Grpc::create);
