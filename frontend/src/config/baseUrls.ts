// Base addresses fixed when the page is built (see vite.config.ts): the
// maker's server (https and host, no path, no trailing slash) and web site,
// and the application's deep-link scheme.

declare const __KERBWISE_SERVER_BASE_URL__: string;
declare const __KERBWISE_SITE_BASE_URL__: string;

export const serverBaseUrl: string = __KERBWISE_SERVER_BASE_URL__;
export const siteBaseUrl: string = __KERBWISE_SITE_BASE_URL__;
export const deepLinkScheme = "norvella";
