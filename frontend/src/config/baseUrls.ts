// Base addresses of the maker's server (scheme and host, no path, no trailing
// slash) and of its web site, and the application's deep-link scheme. The
// desktop application hands the page the addresses it uses itself (its
// KERBWISE_API_BASE and KERBWISE_SITE_BASE, else the build's), so that page
// and native side always reach the same server; a page without them (tests
// under the fake bridge) uses the values fixed when it was built.

import { pageSetting } from "../platform/pageSettings";

declare const __KERBWISE_SERVER_BASE_URL__: string;
declare const __KERBWISE_SITE_BASE_URL__: string;

const withoutTrailingSlash = (address: string) => address.replace(/\/+$/, "");

export const serverBaseUrl: string = withoutTrailingSlash(pageSetting("serverBaseUrl") ?? __KERBWISE_SERVER_BASE_URL__);
export const siteBaseUrl: string = withoutTrailingSlash(pageSetting("siteBaseUrl") ?? __KERBWISE_SITE_BASE_URL__);
export const deepLinkScheme = "norvella";
