/*
 * Checks the name, version and leave to run several instances that the application object reports
 * about itself.
 */
#include "../app/Application.h"

#include <gtest/gtest.h>

TEST (Application, IdentifiesItselfAndAllowsSeveralInstances)
{
    ORBALINEApplication application;

    EXPECT_EQ (application.getApplicationName(), "Cindravox");
    EXPECT_EQ (application.getApplicationVersion(), "1.0.0");
    EXPECT_TRUE (application.moreThanOneInstanceAllowed());
}
