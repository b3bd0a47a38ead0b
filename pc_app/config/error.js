// Network (transfer library) and call (gRPC status) codes with the texts
// the pupil sees.
import { expose } from "../runtime/modules.js";

export const ERROR_NET_UNKNOWN = -1;
export const ERROR_NET_OK = 0;
export const ERROR_NET_UNSUPPORTED_PROTOCOL = 1;
export const ERROR_NET_COULDNT_RESOLVE_HOST = 6;
export const ERROR_STREAM_REMOVED = 2;
export const ERROR_DEADLINE_EXCEEDED = 4;
export const ERROR_EXCEPTION = 14;
export const ERROR_TOKEN_NOT_FOUND = 16;
// A call the pupil gave up ("返回" on the retry popup): no status of gRPC's
// or of the transfer library, so a caller can tell it from a failure.
export const ERROR_GIVEN_UP = -2;

export const ERROR_NET_MSG = {
  [ERROR_NET_UNKNOWN]: "",
  [ERROR_NET_OK]: "",
  [ERROR_NET_UNSUPPORTED_PROTOCOL]: "不支持的网络协议",
  [ERROR_NET_COULDNT_RESOLVE_HOST]: "网络异常,请检查你的网络！",
};
export const ERROR_GRPC_MSG = {
  [ERROR_STREAM_REMOVED]: "网络异常，请检查你的网络！",
  [ERROR_DEADLINE_EXCEEDED]: "网络异常，请求超时！",
  [ERROR_EXCEPTION]: "网络异常，请检查你的网络！",
  [ERROR_TOKEN_NOT_FOUND]: "账号异地登陆或长时间未活跃，请重新登录！",
};
export const ERROR_MESSAGE = {};

expose({
  ERROR_NET_UNKNOWN, ERROR_NET_OK, ERROR_NET_UNSUPPORTED_PROTOCOL, ERROR_NET_COULDNT_RESOLVE_HOST,
  ERROR_STREAM_REMOVED, ERROR_DEADLINE_EXCEEDED, ERROR_EXCEPTION, ERROR_TOKEN_NOT_FOUND, ERROR_GIVEN_UP,
  ERROR_NET_MSG, ERROR_GRPC_MSG, ERROR_MESSAGE,
});
