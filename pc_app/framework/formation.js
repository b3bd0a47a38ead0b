// The form add-on of the kit: included by the framework, used by no page yet.
