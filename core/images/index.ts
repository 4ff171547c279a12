// Picture rules: what is kept, how far pictures are scaled, their errors, and the address caches.
export * from "./rules";
export * from "./address-cache";
