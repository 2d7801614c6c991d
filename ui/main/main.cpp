#include <QApplication>
#include <QLabel>
#include <FreeImage.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FreeImage_Initialise(FALSE);
    QLabel l(QStringLiteral("Ondrel Image"));
    l.show();
    int rc = app.exec();
    FreeImage_DeInitialise();
    return rc;
}
