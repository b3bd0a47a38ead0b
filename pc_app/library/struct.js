// Kept in the boot order for the pages that include it. Key-value storage
// is JavaScript's own `Map`, which pages use directly: a list-based class of
// the same name here would hide it from every script of the page.
