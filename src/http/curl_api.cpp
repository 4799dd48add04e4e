/*
 * Fills a table of libcurl function pointers from the shared library on first use and hands out
 * the same table from then on. Initialisation of the function-local static is serialised by the
 * language, so threads racing on the first call wait for one of them to finish the binding.
 */
#include "http/curl_api.hpp"

#include "sys/library.hpp"

namespace rudivedava::http::detail {

const Curl& libcurl() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const Curl api = [] {
    const sys::Library lib = sys::Library::system("libcurl.so.4", "libcurl4");
    Curl c;
    lib.bind(c.easy_cleanup, "curl_easy_cleanup");
    lib.bind(c.easy_getinfo, "curl_easy_getinfo");
    lib.bind(c.easy_init, "curl_easy_init");
    lib.bind(c.easy_perform, "curl_easy_perform");
    lib.bind(c.easy_recv, "curl_easy_recv");
    lib.bind(c.easy_reset, "curl_easy_reset");
    lib.bind(c.easy_send, "curl_easy_send");
    lib.bind(c.easy_setopt, "curl_easy_setopt");
    lib.bind(c.easy_strerror, "curl_easy_strerror");
    lib.bind(c.free, "curl_free");
    lib.bind(c.multi_add_handle, "curl_multi_add_handle");
    lib.bind(c.multi_cleanup, "curl_multi_cleanup");
    lib.bind(c.multi_info_read, "curl_multi_info_read");
    lib.bind(c.multi_init, "curl_multi_init");
    lib.bind(c.multi_perform, "curl_multi_perform");
    lib.bind(c.multi_poll, "curl_multi_poll");
    lib.bind(c.multi_remove_handle, "curl_multi_remove_handle");
    lib.bind(c.slist_append, "curl_slist_append");
    lib.bind(c.slist_free_all, "curl_slist_free_all");
    lib.bind(c.url, "curl_url");
    lib.bind(c.url_cleanup, "curl_url_cleanup");
    lib.bind(c.url_get, "curl_url_get");
    lib.bind(c.url_set, "curl_url_set");
    // Kept out of the table because it is needed just once. It runs before the table is returned,
    // so no caller can create a handle ahead of libcurl's global set-up.
    decltype(&::curl_global_init) global_init = nullptr;
    lib.bind(global_init, "curl_global_init");
    global_init(CURL_GLOBAL_DEFAULT);
    return c;
  }();
  return api;
}

}  // namespace rudivedava::http::detail
