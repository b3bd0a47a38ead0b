// Network (transfer library) and call (gRPC status) codes with the texts
// the pupil sees.
var ERROR_NET_UNKNOWN = -1;
var ERROR_NET_OK = 0;
var ERROR_NET_UNSUPPORTED_PROTOCOL = 1;
var ERROR_NET_COULDNT_RESOLVE_HOST = 6;
var ERROR_STREAM_REMOVED = 2;
var ERROR_DEADLINE_EXCEEDED = 4;
var ERROR_EXCEPTION = 14;
var ERROR_TOKEN_NOT_FOUND = 16;

var ERROR_NET_MSG = {
  [ERROR_NET_UNKNOWN]: "",
  [ERROR_NET_OK]: "",
  [ERROR_NET_UNSUPPORTED_PROTOCOL]: "不支持的网络协议",
  [ERROR_NET_COULDNT_RESOLVE_HOST]: "网络异常,请检查你的网络！",
};
var ERROR_GRPC_MSG = {
  [ERROR_STREAM_REMOVED]: "网络异常，请检查你的网络！",
  [ERROR_DEADLINE_EXCEEDED]: "网络异常，请求超时！",
  [ERROR_EXCEPTION]: "网络异常，请检查你的网络！",
  [ERROR_TOKEN_NOT_FOUND]: "账号异地登陆或长时间未活跃，请重新登录！",
};
var ERROR_MESSAGE = {};
